#include <boost/test/unit_test.hpp>

#include <iostream>
#include <sstream>
#include <string>

#include "support/corpus_files.hpp"
#include "plaintalk_reader_check.hpp"
#include "support/captured_stream.hpp"

// Every input kept in the fuzz corpus goes through the reader as the fuzz target sends it:
// whole, byte by byte and in pieces, and written back.
BOOST_AUTO_TEST_CASE(every_corpus_input_reads_the_same_however_it_is_cut) {
    const auto inputs = fuzz_corpus::read_inputs(PLAINTALK_CORPUS_DIR);
    BOOST_REQUIRE_MESSAGE(!inputs.empty(), "no corpus at " PLAINTALK_CORPUS_DIR);

    // Bad count digits are reported on the error stream; they are expected here.
    const captured_stream reports(std::cerr);
    for (auto const& input : inputs) {
        for (std::size_t piece : {2u, 3u, 7u, 64u}) {
            const std::string difference = plaintalk_check::check(input.second, piece);
            BOOST_CHECK_MESSAGE(difference.empty(), input.first << " in pieces of " << piece << ": " << difference);
        }
    }
    BOOST_TEST_MESSAGE(inputs.size() << " corpus inputs read");
}
