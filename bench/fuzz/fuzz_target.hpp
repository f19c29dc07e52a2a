// What every fuzz target under bench/fuzz shares: the one function a target defines, which both
// its libFuzzer driver (fuzz_main.cpp) and its corpus test (corpus_replay_tests.cpp) call, and
// the helpers the targets feed production code with. Single-threaded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/net/base_protocol.hpp"
#include "soul/log/logger_base.hpp"

namespace fuzz_target {

// Runs one input through the target's entry point and checks what came out: an empty text when
// every check held, else what went wrong. Defined once by each target.
std::string run(std::uint8_t const* data, std::size_t size);

// Takes and drops every byte written to it.
class discarding_buffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Accepts every level, so that every log line is formatted, and drops the text.
class discarding_logger : public soul::logger_base {
public:
    discarding_logger() : stream_(&buffer_) {}
    bool should_log(log_level) const override { return true; }
    std::ostream& stream(log_level) override { return stream_; }
    boost::shared_ptr<soul::logger_base> create_sublogger(std::string const&, log_level) override {
        return boost::make_shared<discarding_logger>();
    }

private:
    discarding_buffer buffer_;
    std::ostream stream_;
};

// Parse errors are reported on the standard error stream with the whole input; expected here,
// and not worth the time. Call at the start of every run.
// The stream gets its own buffer back at exit, before the discarding one is gone.
inline void discard_standard_error() {
    struct redirection {
        discarding_buffer discarded;
        std::streambuf* saved = std::cerr.rdbuf(&discarded);
        ~redirection() { std::cerr.rdbuf(saved); }
    };
    static redirection once;
}

// The size of the pieces an input is cut into, from 1 to `spread`: it comes from the input's
// length, so that an input file means the same to the fuzzer and to the corpus test.
inline std::size_t piece_size(std::size_t input_size, std::size_t spread) {
    return input_size % spread + 1;
}

// Hands the bytes to the protocol as a connection does: each piece of `piece` bytes (the last
// one shorter) is appended to the receive buffer at its fill mark, the buffer growing as the
// TCP reader grows it, and then announced.
inline void feed_as_connection(soul::base_protocol& protocol, std::string const& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t length = std::min(piece, bytes.size() - at);
        protocol.append_received(bytes.data() + at, length);
        protocol.received_data_added_to_buffer();
    }
}

}  // namespace fuzz_target
