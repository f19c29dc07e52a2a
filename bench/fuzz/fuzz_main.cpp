// The libFuzzer entry of every fuzz target built from fuzz_target::run: a failed check aborts,
// so that libFuzzer keeps the input as a crash. Run by bench/fuzz/run-fuzz.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = fuzz_target::run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz target check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
