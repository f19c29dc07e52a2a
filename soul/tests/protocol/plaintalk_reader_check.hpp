// Runs bytes through the plaintalk reader, whole or cut into pieces, and writes messages back
// with the plaintalk writer: shared by the reader's tests, its corpus test and its fuzz
// target. Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "soul/protocol/message.hpp"
#include "soul/protocol/plaintalk_field.hpp"
#include "soul/protocol/plaintalk_protocol.hpp"

namespace plaintalk_check {

typedef std::vector<std::string> fields;

// Stands first in the fields kept of a refused message.
const char refused_mark[] = "<refused>";

// A reader that keeps the messages it reads instead of printing them; of a refused message the
// refused mark and the fields ended before its bad count.
class collecting_reader : public soul::plaintalk_protocol {
public:
    void process_message(std::vector<std::string>& message) override { messages.push_back(message); }
    void process_refused_message(std::vector<std::string>& before) override {
        before.insert(before.begin(), refused_mark);
        messages.push_back(before);
    }
    std::vector<fields> messages;
};

// The messages read from the bytes cut after every `piece` bytes (0: in one chunk).
inline std::vector<fields> read(std::string const& bytes, std::size_t piece = 0) {
    collecting_reader reader;
    if (piece == 0) piece = bytes.size() == 0 ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t length = bytes.size() - at < piece ? bytes.size() - at : piece;
        reader.data_received(soul::buffer_range(bytes.data() + at, static_cast<unsigned>(length)));
    }
    return reader.messages;
}

// The messages read from the bytes cut once at `cut`.
inline std::vector<fields> read_cut(std::string const& bytes, std::size_t cut) {
    collecting_reader reader;
    reader.data_received(soul::buffer_range(bytes.data(), static_cast<unsigned>(cut)));
    reader.data_received(soul::buffer_range(bytes.data() + cut, static_cast<unsigned>(bytes.size() - cut)));
    return reader.messages;
}

// The message line the writer makes of the fields, with its line feed.
inline std::string write(fields const& message) {
    soul::message line;
    line.start(message.empty() ? std::string() : message[0]);
    for (std::size_t i = 1; i < message.size(); ++i) line.add_field(message[i]);
    return line.str() + "\n";
}

// Whether the writer's first field, written as it is, reads back as one field.
inline bool first_field_travels(fields const& message) {
    return !message.empty() && !soul::plaintalk_needs_count(message[0]);
}

// The checks the fuzz target and the corpus test make of any input: reading it whole, byte by
// byte and in pieces of `piece` bytes gives the same messages, and every message whose first
// field can travel unencoded reads back the same after writing. Returns a description of the
// first difference, or an empty text.
inline std::string check(std::string const& bytes, std::size_t piece) {
    const std::vector<fields> whole = read(bytes);
    if (read(bytes, 1) != whole) return "reading byte by byte differs from reading the whole input";
    if (piece > 0 && read(bytes, piece) != whole) return "reading in pieces differs from reading the whole input";
    for (fields const& message : whole) {
        if (!first_field_travels(message)) continue;
        std::vector<fields> again = read(write(message));
        if (again.size() != 1 || again[0] != message) return "a message written back reads differently";
    }
    return std::string();
}

}  // namespace plaintalk_check
