#include <boost/test/unit_test.hpp>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "plaintalk_reader_check.hpp"

// Every input kept in the fuzz corpus goes through the reader as the fuzz target sends it:
// whole, byte by byte and in pieces, and written back.
BOOST_AUTO_TEST_CASE(every_corpus_input_reads_the_same_however_it_is_cut) {
    std::vector<std::string> names;
    DIR* corpus = ::opendir(PLAINTALK_CORPUS_DIR);
    BOOST_REQUIRE_MESSAGE(corpus != nullptr, "no corpus at " PLAINTALK_CORPUS_DIR);
    while (dirent* entry = ::readdir(corpus))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    ::closedir(corpus);
    std::sort(names.begin(), names.end());
    BOOST_REQUIRE(!names.empty());

    // Bad count digits are reported on the error stream; they are expected here.
    std::ostringstream reports;
    std::streambuf* saved = std::cerr.rdbuf(reports.rdbuf());
    for (std::string const& name : names) {
        std::ifstream file(std::string(PLAINTALK_CORPUS_DIR) + "/" + name, std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        const std::string bytes = contents.str();
        for (std::size_t piece : {2u, 3u, 7u, 64u}) {
            const std::string difference = plaintalk_check::check(bytes, piece);
            BOOST_CHECK_MESSAGE(difference.empty(), name << " in pieces of " << piece << ": " << difference);
        }
    }
    std::cerr.rdbuf(saved);
    BOOST_TEST_MESSAGE(names.size() << " corpus inputs read");
}
