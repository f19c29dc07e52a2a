/*
 * Checks the byte layout of element records and how the reader walks them. A record is the design,
 * then each value as label, attribute and text, with every string ended by a NUL and one more NUL
 * ending the record. write_element_record lays a record into a slot, element_record_size predicts
 * its length, and element_record_reader gives back the header and then the values in order. The
 * writing tests use a channel-sized slot prefilled with '#', so bytes the writer left alone still
 * show. The reading tests use views of exact size, so a reader that runs past its bytes is caught.
 */
#include <boost/test/unit_test.hpp>

#include <list>
#include <string>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/element_record.hpp"
#include "channels/element_record_reader.hpp"

namespace {

using values = std::list<record_value>;

// Builds a record_value from a (label, attribute) pair and a text, the form the writer's value
// list holds.
record_value value(std::string label, std::string attribute, std::string text) {
    return record_value(std::make_pair(std::move(label), std::move(attribute)), std::move(text));
}

// A slot of exactly the channel's size, so that any write past it is caught by the sanitizer,
// filled with a marker byte so that untouched bytes show.
struct slot_fixture {
    std::vector<char> slot = std::vector<char>(channel_size, '#');

    // Copies count bytes by length, not up to the first NUL, so the NULs inside a record are
    // compared too.
    std::string bytes(std::size_t count) const { return std::string(slot.data(), count); }
};

// What a reader sees in a record: the header, then each value as "label|attribute|text".
std::vector<std::string> read_back(char const* record, std::size_t size) {
    element_record_reader reader(record, size);
    std::vector<std::string> seen;
    std::string header;
    // The header is always pushed first, even for an empty or unreadable record, where the rows
    // expect an empty string.
    reader.read_header(header);
    seen.push_back(header);
    // Values are pushed until read_value reports false, so a value cut off by the end of the view
    // never appears.
    std::string label, attribute, text;
    while (reader.read_value(label, attribute, text)) seen.push_back(label + "|" + attribute + "|" + text);
    return seen;
}

}  // namespace

// Each row gives the inputs, the exact bytes expected, what the reader reads back and whether it
// sees an element. The rows cover an empty design (written, but no element), an empty key (only
// the two-NUL empty record, whatever the design), empty attributes and texts kept in place, values
// with an empty label dropped, and strings cut at their first NUL, since each field is written
// only up to a NUL.
BOOST_FIXTURE_TEST_CASE(records_are_written_as_their_strings_and_read_back, slot_fixture) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string key;
        std::string design;
        values element_values;
        std::string bytes;                // the record, terminator included
        std::vector<std::string> reader;  // header, then the values the reader reaches
        bool element;                     // what the reader takes the record for
    } rows[] = {
        {"the two-value example",
         "k",
         "quote",
         {value("name", "text", "ACME"), value("price", "text", "12.5")},
         "quote\0name\0text\0ACME\0price\0text\0"
         "12.5\0\0"s,
         {"quote", "name|text|ACME", "price|text|12.5"},
         true},
        {"design without values", "k", "quote", {}, "quote\0\0"s, {"quote"}, true},
        {"empty design: no element for the reader",
         "k",
         "",
         {value("a", "b", "c")},
         "\0a\0b\0c\0\0"s,
         {"", "a|b|c"},
         false},
        {"empty key: the empty record", "", "quote", {value("name", "text", "ACME")}, "\0\0"s, {""}, false},
        {"empty attribute and text stay inside",
         "k",
         "d",
         {value("a", "", ""), value("b", "x", "y")},
         "d\0a\0\0\0b\0x\0y\0\0"s,
         {"d", "a||", "b|x|y"},
         true},
        {"a value with an empty label is left out, the later ones stay",
         "k",
         "d",
         {value("a", "1", "2"), value("", "x", "y"), value("b", "3", "4")},
         "d\0a\0"
         "1\0"
         "2\0b\0"
         "3\0"
         "4\0\0"s,
         {"d", "a|1|2", "b|3|4"},
         true},
        {"so is one whose label a NUL cuts to nothing, and a first one",
         "k",
         "d",
         {value("\0x"s, "p", "q"), value("b", "3", "4"), value("", "", "")},
         "d\0b\0"
         "3\0"
         "4\0\0"s,
         {"d", "b|3|4"},
         true},
        {"a NUL inside a string cuts it there",
         "k",
         "de\0sign"s,
         {value("la\0bel"s, "at", "te\0xt"s)},
         "de\0la\0at\0te\0\0"s,
         {"de", "la|at|te"},
         true},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // Refills the marker so one row's bytes can't pass for the next row's.
            slot.assign(channel_size, '#');
            // The write reports success for every row, the empty key included, which writes the
            // empty record.
            BOOST_TEST(write_element_record(slot.data(), slot.size(), row.key, row.design, row.element_values));
            BOOST_TEST(bytes(row.bytes.size()) == row.bytes);
            BOOST_TEST(slot[row.bytes.size()] == '#');  // nothing cleared after the terminator
            // element_record_size takes no key, so it is checked only where the key is not empty;
            // with an empty key the record is just the two NULs.
            if (!row.key.empty()) BOOST_TEST(element_record_size(row.design, row.element_values) == row.bytes.size());
            BOOST_TEST(read_back(slot.data(), slot.size()) == row.reader, boost::test_tools::per_element());
            element_record_reader reader(slot.data(), slot.size());
            // A fresh reader: has_element is false exactly for the rows with an empty design or an
            // empty key.
            BOOST_TEST(reader.has_element() == row.element);
        }
    }
    BOOST_TEST(write_element_record(slot.data(), slot.size(), "k", "quote",
                                    {value("name", "text", "ACME"), value("price", "text", "12.5")}));
    // Worked size: quote 6, then name/text/ACME 5+5+5, then price/text/12.5 6+5+5, then the
    // terminator 1, giving 38 bytes.
    BOOST_TEST(element_record_size("quote", {value("name", "text", "ACME"), value("price", "text", "12.5")}) == 38u);
}

BOOST_FIXTURE_TEST_CASE(a_record_is_written_only_when_it_fits_the_slot, slot_fixture) {
    // design (1 + NUL) + one value (1 + NUL, 1 + NUL, text + NUL) + terminator = text + 8 bytes.
    const std::string fitting_text(channel_size - 8, 't');
    BOOST_TEST(write_element_record(slot.data(), slot.size(), "k", "d", {value("a", "b", fitting_text)}));
    // Exact fit: the text's NUL and the terminator land on the last two bytes of the slot.
    BOOST_TEST(slot[channel_size - 1] == '\0');
    BOOST_TEST(slot[channel_size - 2] == '\0');
    // The header and the one value.
    BOOST_TEST(read_back(slot.data(), slot.size()).size() == 2u);

    slot.assign(channel_size, '#');
    const std::string long_text(channel_size - 7, 't');
    // One byte over the slot, so the write reports false.
    BOOST_TEST(!write_element_record(slot.data(), slot.size(), "k", "d", {value("a", "b", long_text)}));
    BOOST_TEST(bytes(3) == std::string("\0\0#", 3));  // the empty record instead, nothing more

    // Many small values that together do not fit.
    values many(channel_size / 6 + 1, value("a", "b", "c"));
    // Each value takes 6 bytes, so channel_size / 6 + 1 of them exceed the slot even before the
    // design and terminator are counted.
    BOOST_TEST(!write_element_record(slot.data(), slot.size(), "k", "d", many));
    BOOST_TEST(bytes(3) == std::string("\0\0#", 3));
}

BOOST_FIXTURE_TEST_CASE(a_later_shorter_record_leaves_the_old_tail, slot_fixture) {
    BOOST_REQUIRE(write_element_record(slot.data(), slot.size(), "k", "quote", {value("name", "text", "ACME")}));
    // Overwrites only the first two bytes with NULs.
    write_empty_element_record(slot.data());
    // The old record past those two bytes stays, so "quote" still shows "ote" after them.
    BOOST_TEST(bytes(18) == std::string("\0\0ote\0name\0text\0AC", 18));
    // The reader stops at the terminator in byte 1 and never reaches the stale values.
    BOOST_TEST(read_back(slot.data(), slot.size()) == std::vector<std::string>{""}, boost::test_tools::per_element());
}

BOOST_AUTO_TEST_CASE(the_reader_never_reads_past_its_view) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string view;  // exactly the bytes the reader may see
        std::vector<std::string> reader;
        bool has_element;
    } rows[] = {
        {"a fresh slot of zero bytes", std::string(channel_size, '\0'), {""}, false},
        {"no NUL at all", std::string(64, 'x'), {""}, false},
        {"a value cut by the end", "d\0a\0b\0tex"s, {"d"}, true},
        {"no terminator after whole values", "d\0a\0b\0c\0"s, {"d", "a|b|c"}, true},
        {"an empty view", "", {""}, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            // A heap copy of exactly the view's size: a read past it is caught by the sanitizer.
            std::vector<char> view(row.view.begin(), row.view.end());
            // With no NUL, or with a value cut by the end, the reader stops there instead of
            // reading on; whole values are still read when the final terminator is missing.
            BOOST_TEST(read_back(view.data(), view.size()) == row.reader, boost::test_tools::per_element());
            BOOST_TEST(element_record_reader(view.data(), view.size()).has_element() == row.has_element);
        }
    }
}

// read_header sends the reader back to the first value, so the same values can be read again.
BOOST_AUTO_TEST_CASE(the_header_can_be_read_again_and_values_follow_the_last_read) {
    using namespace std::string_literals;
    const std::string record = "D\0p\0a\0v\0q\0b\0w\0\0"s;
    element_record_reader reader(record.data(), record.size());
    std::string header, label, attribute, text;
    reader.read_header(header);
    BOOST_TEST(header == "D");
    BOOST_TEST(reader.read_value(label, attribute, text));
    BOOST_TEST(label + attribute + text == "pav");
    reader.read_header(header);
    BOOST_TEST(header == "D");
    BOOST_TEST(reader.read_value(label, attribute, text));
    BOOST_TEST(label + attribute + text == "pav");
    BOOST_TEST(reader.read_value(label, attribute, text));
    BOOST_TEST(label + attribute + text == "qbw");
    // At the end read_value returns false and leaves its outputs as they were.
    BOOST_TEST(!reader.read_value(label, attribute, text));
    BOOST_TEST(label + attribute + text == "qbw");  // left alone at the end
}
