// Tests of the document model's dump: exact text for mappings built by hand, at several depths.
#include <boost/test/unit_test.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "yaml/mapping.hpp"

namespace {

// Writes the dump into a string so that the exact text, line ends included, can be compared.
std::string dump(yaml::mapping const& document, int depth) {
    std::ostringstream out;
    yaml::dump_document(out, document, depth);
    return out.str();
}

// Two top-level keys, one holding a nested mapping; the map orders sect1a before sect1b.
yaml::mapping sections() {
    yaml::mapping inner;
    inner["sect2"] = std::string("value2");
    yaml::mapping outer;
    outer["sect1a"] = inner;
    outer["sect1b"] = std::string("value1b");
    return outer;
}

}  // namespace

// std::string compares characters as unsigned char, so uppercase keys come before lowercase ones,
// "a" before "ab", and a key whose first byte is 0xC3 comes last.
BOOST_AUTO_TEST_CASE(mappings_dump_as_indented_lines_in_key_order) {
    yaml::mapping order;
    order["a"] = std::string("3");
    order["B"] = std::string("1");
    order["ab"] = std::string("4");
    order["\xc3\xa6"] = std::string("5");
    order["Ab"] = std::string("2");

    yaml::mapping unknown;
    unknown["a"] = boost::any();
    // An int is neither text nor a mapping, so it is written as <unknown>, like the empty any.
    unknown["b"] = 17;
    unknown["c"] = std::string("after");

    yaml::mapping raw;
    // The length 14 keeps the embedded NUL; the expected text is built with its length (18) for
    // the same reason.
    raw["k"] = std::string("line\nbreak\0nul", 14);

    yaml::mapping empty_nested;
    empty_nested["k"] = yaml::mapping();

    // With depth -1 no indent is written, and the nested level, at depth 0, gets none either.
    const struct {
        const char* name;
        yaml::mapping document;
        int depth;
        std::string expected;
    } cases[] = {
        {"nested at depth 1", sections(), 1, "    sect1a:\n        sect2: value2\n    sect1b: value1b\n"},
        {"depth 0 starts in column 0", sections(), 0, "sect1a:\n    sect2: value2\nsect1b: value1b\n"},
        {"negative depth as 0, nested one level less", sections(), -1, "sect1a:\nsect2: value2\nsect1b: value1b\n"},
        {"byte order of keys", order, 0, "Ab: 2\nB: 1\na: 3\nab: 4\n\xc3\xa6: 5\n"},
        {"values of no known kind", unknown, 0, "a: <unknown>\nb: <unknown>\nc: after\n"},
        {"text written raw", raw, 0, std::string("k: line\nbreak\0nul\n", 18)},
        {"empty nested mapping", empty_nested, 0, "k:\n"},
        {"empty mapping", yaml::mapping(), 3, ""},
    };
    // The case name goes with each check, so a failure names its case.
    for (auto const& c : cases) BOOST_TEST(dump(c.document, c.depth) == c.expected, c.name);
}

// operator<< must give exactly the depth-1 dump.
BOOST_AUTO_TEST_CASE(the_stream_operator_dumps_at_depth_one) {
    std::ostringstream out;
    out << sections();
    BOOST_TEST(out.str() == dump(sections(), 1));
}
