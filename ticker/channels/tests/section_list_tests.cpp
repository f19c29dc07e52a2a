#include <boost/test/unit_test.hpp>

#include <list>
#include <string>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/section_list.hpp"

namespace {

using titles = std::list<std::string>;
using read_titles = std::vector<std::string>;

// An area of exactly the channel's size (a write past it is caught by the sanitizer), zero as a
// new mapping is.
struct area_fixture {
    std::vector<char> area = std::vector<char>(channel_size, '\0');

    std::string bytes(std::size_t count) const { return std::string(area.data(), count); }
    read_titles read() const { return read_section_list(area.data(), area.size()); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_new_area_reads_as_an_empty_list_and_titles_overwrite_only_their_bytes, area_fixture) {
    using namespace std::string_literals;
    BOOST_TEST(read().empty());

    BOOST_TEST(write_section_list(area.data(), area.size(), titles{"A", "BB", "C"}) == 3u);
    BOOST_TEST(bytes(9) == "A\0BB\0C\0\0\0"s);
    BOOST_TEST(read() == (read_titles{"A", "BB", "C"}), boost::test_tools::per_element());

    BOOST_TEST(write_section_list(area.data(), area.size(), titles{"X", "Y"}) == 2u);
    BOOST_TEST(bytes(8) == "X\0Y\0\0C\0\0"s);
    BOOST_TEST(read() == (read_titles{"X", "Y"}), boost::test_tools::per_element());

    // An empty list writes nothing: the area keeps its list.
    BOOST_TEST(write_section_list(area.data(), area.size(), titles{}) == 0u);
    BOOST_TEST(read() == (read_titles{"X", "Y"}), boost::test_tools::per_element());
}

BOOST_FIXTURE_TEST_CASE(a_list_that_does_not_fit_is_cut_after_the_last_title_that_does, area_fixture) {
    const std::string hundred(100, 'h');
    // 162 titles of 101 bytes and the final NUL take 16363 bytes; a 163rd would not fit.
    const titles many(200, hundred);
    BOOST_TEST(write_section_list(area.data(), area.size(), many) == 162u);
    BOOST_TEST(area[162 * 101] == '\0');
    BOOST_TEST(read().size() == 162u);

    const struct {
        const char* name;
        titles list;
        std::size_t written;
        std::size_t read;
    } rows[] = {
        {"one title filling the area exactly", {std::string(channel_size - 2, 'x')}, 1, 1},
        {"one title a byte too long: nothing written", {std::string(channel_size - 1, 'y')}, 0, 1},
        {"a long title after short ones", {"a", "b", std::string(channel_size, 'z'), "c"}, 2, 2},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_TEST(write_section_list(area.data(), area.size(), row.list) == row.written);
            BOOST_TEST(read().size() == row.read);
        }
    }
    BOOST_TEST(read() == (read_titles{"a", "b"}), boost::test_tools::per_element());
}

// The extent is the part of the area that decides the titles: what a reader compares to see
// whether the list changed.
BOOST_AUTO_TEST_CASE(the_reader_never_reads_past_its_area) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string area;
        read_titles expected;
        std::size_t extent;
    } rows[] = {
        {"no NUL at all", std::string(32, 'q'), {}, 0},
        {"the last title runs to the end", "A\0B\0CC"s, {"A", "B"}, 4},
        {"no final empty string", "A\0B\0"s, {"A", "B"}, 4},
        {"an empty area", "", {}, 0},
        {"an earlier list's bytes after the final NUL", "A\0\0B\0\0"s, {"A"}, 2},
        {"an empty list", "\0B\0\0"s, {}, 0},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            std::vector<char> area(row.area.begin(), row.area.end());
            BOOST_TEST(read_section_list(area.data(), area.size()) == row.expected, boost::test_tools::per_element());
            BOOST_TEST(section_list_extent(area.data(), area.size()) == row.extent);
        }
    }
}
