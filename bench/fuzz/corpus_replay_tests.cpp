#include <boost/test/unit_test.hpp>

#include <string>

#include "support/corpus_files.hpp"
#include "fuzz_target.hpp"

// Every input kept in a fuzz target's corpus (FUZZ_CORPUS_DIR) goes through the target as the
// fuzzer sends it, so that what a run once found stays fixed. Built once per target.
BOOST_AUTO_TEST_CASE(every_corpus_input_passes_the_fuzz_target_checks) {
    const auto inputs = fuzz_corpus::read_inputs(FUZZ_CORPUS_DIR);
    BOOST_REQUIRE_MESSAGE(!inputs.empty(), "no corpus at " FUZZ_CORPUS_DIR);
    for (auto const& input : inputs) {
        // Named in the report should the input crash the program.
        BOOST_TEST_CHECKPOINT(input.first);
        const std::string fault =
            fuzz_target::run(reinterpret_cast<const std::uint8_t*>(input.second.data()), input.second.size());
        BOOST_CHECK_MESSAGE(fault.empty(), input.first << ": " << fault);
    }
    BOOST_TEST_MESSAGE(inputs.size() << " corpus inputs of " FUZZ_CORPUS_DIR " passed through the target");
}
