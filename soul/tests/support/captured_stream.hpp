// Takes what is written to a standard stream (std::cerr, std::clog, std::cout) while it lives,
// for tests of what the code writes there; the stream gets its own buffer back at the end.
// Other threads may write at the same time (pool threads report on std::cerr): every write and
// every read takes the lock. Made and ended on the test's thread.
#pragma once

#include <iostream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "support/occurrences.hpp"

class captured_stream {
public:
    explicit captured_stream(std::ostream& stream) : stream_(stream), previous_(stream.rdbuf(&buffer_)) {}
    ~captured_stream() { stream_.rdbuf(previous_); }

    captured_stream(captured_stream const&) = delete;
    captured_stream& operator=(captured_stream const&) = delete;

    // Everything written so far.
    std::string text() const {
        std::lock_guard<std::mutex> lock(buffer_.mutex);
        return buffer_.text;
    }

    // How often the part occurs in what was written.
    int count(std::string const& part) const { return occurrences(text(), part); }

private:
    struct locked_buffer : std::streambuf {
        mutable std::mutex mutex;
        std::string text;

        int_type overflow(int_type c) override {
            if (!traits_type::eq_int_type(c, traits_type::eof())) {
                std::lock_guard<std::mutex> lock(mutex);
                text.push_back(traits_type::to_char_type(c));
            }
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* bytes, std::streamsize count) override {
            std::lock_guard<std::mutex> lock(mutex);
            text.append(bytes, static_cast<std::size_t>(count));
            return count;
        }
    };

    std::ostream& stream_;
    locked_buffer buffer_;
    std::streambuf* previous_;
};
