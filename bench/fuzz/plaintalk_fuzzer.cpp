// Fuzz target of the plaintalk reader: any bytes, read whole, byte by byte and in pieces, must
// give the same messages, and each message written back must read the same; the sanitizers
// catch reads out of bounds and leaks. Run by bench/fuzz/run-plaintalk-fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "protocol/plaintalk_reader_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bad count digits are reported on the error stream; expected here, and not worth the time.
    static std::ostringstream discarded;
    static std::streambuf* const quiet = std::cerr.rdbuf(discarded.rdbuf());
    (void)quiet;
    discarded.str(std::string());

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The piece size comes from the length, so an input file means the same to the corpus test.
    const std::size_t piece = size % 13 + 2;
    const std::string difference = plaintalk_check::check(bytes, piece);
    if (!difference.empty()) {
        std::fprintf(stderr, "plaintalk reader check failed: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
