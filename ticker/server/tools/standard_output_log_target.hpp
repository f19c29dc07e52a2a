// standard_output_log_target: the log target of the console tools: writes each record to the
// standard output as one line, local time, labels and text, and flushes it at once so that a
// pipe or a file sees every line as it is made. Called by a logger family under its record lock.
#pragma once

#include <cstdio>
#include <string>

#include "soul/log/log_message.hpp"
#include "soul/log/log_message_stream_base.hpp"

class standard_output_log_target : public soul::log_message_stream_base {
public:
    // Writes to the given stream (the standard output unless a test hands in another).
    explicit standard_output_log_target(std::FILE* output = stdout);

    // "HH:MM:SS.mmm [labels] text" and a line end; the empty flush record only flushes.
    void write_message(soul::log_message& message) override;

    // The line of one record, without its line end.
    static std::string line_of(soul::log_message const& message);

private:
    std::FILE* output;
};
