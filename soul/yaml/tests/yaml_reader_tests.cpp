// Tests of the YAML reader: what it takes (with the mapping it builds, written with the dump at
// depth 0), what it refuses, and where a partial match stops; escapes, line ends and UTF-8.
#include <boost/test/unit_test.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "yaml/parse_document.hpp"

namespace {

// full: the whole text is matched; partial: a prefix is matched (hit but not full); refused: no
// hit; aborted: no hit, and stop is also left at the first byte.
enum outcome { full, partial, refused, aborted };

// `document` is compared only for full and partial, and `stop` (a byte offset) only for partial.
struct reader_case {
    std::string text;
    outcome expected;
    std::string document;  // the dump at depth 0 (full and partial)
    int stop = -1;         // where a partial match stops
};

// Depth 0, so the expected dumps start in column 0 and nest by four spaces per level.
std::string dump(yaml::mapping const& document) {
    std::ostringstream out;
    yaml::dump_document(out, document, 0);
    return out.str();
}

// The bytes are copied because parse_document takes mutable char pointers and the std::string
// argument is a copy.
yaml::parse_result parse(std::string text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');  // so that data() + size is a valid end for an empty text
    char* first = bytes.data();
    // parse_document is a typedef of parse_result, so this constructs the result and runs the
    // reader.
    yaml::parse_result result = yaml::parse_document(first, first + text.size());
    // stop as an offset, so the result outlives the bytes.
    result.stop = reinterpret_cast<char*>(result.stop - first);
    return result;
}

void check(reader_case const& c) {
    const yaml::parse_result result = parse(c.text);
    // result.stop holds an offset, not a pointer; for "a: 1\n  b: 2\n" it is 5.
    const long stop = reinterpret_cast<long>(result.stop);
    switch (c.expected) {
    case full:
        BOOST_TEST(result.full);
        BOOST_TEST(result.hit);
        // For a full match, the stop offset and the matched length both equal the text size.
        BOOST_TEST(stop == static_cast<long>(c.text.size()));
        BOOST_TEST(result.length == static_cast<int>(c.text.size()));
        BOOST_TEST(dump(result.document) == c.document);
        break;
    case partial:
        BOOST_TEST(result.hit);
        BOOST_TEST(!result.full);
        BOOST_TEST(stop == c.stop);
        // Matching starts at offset 0, so the bytes matched equal the stop offset.
        BOOST_TEST(result.length == c.stop);
        BOOST_TEST(dump(result.document) == c.document);
        break;
    case refused:
        BOOST_TEST(!result.hit);
        BOOST_TEST(!result.full);
        // For refused, stop is not checked; only aborted pins it to 0.
        BOOST_TEST(result.length == -1);
        break;
    case aborted:
        BOOST_TEST(!result.hit);
        BOOST_TEST(!result.full);
        BOOST_TEST(result.length == -1);
        BOOST_TEST(stop == 0);
        break;
    }
}

void check_all(std::vector<reader_case> const& cases) {
    for (auto const& c : cases) {
        // The context puts the text in every failure message of its checks.
        BOOST_TEST_CONTEXT("text \"" << c.text << "\"") {
            check(c);
        }
    }
}

}  // namespace

BOOST_AUTO_TEST_CASE(accepted_documents_build_these_mappings) {
    // Among these cases, a repeated key keeps the last value, because the builder's end_pair
    // assigns through operator[]; CR and CR LF line ends give the same mapping as LF; and an
    // indented top level still nests nothing.
    check_all({
        {"hello : there\n", full, "hello: there\n"},
        {"one : 1\ntwo : 2\n", full, "one: 1\ntwo: 2\n"},
        {"\"quoted\" : works\n", full, "quoted: works\n"},
        {"\"escaped\\\"quoted\\\"is\" : ok\n", full, "escaped\"quoted\"is: ok\n"},
        {"\"something\" : \"nice\\\"test\"", full, "something: nice\"test\n"},
        {"\"k\":v\n", full, "k: v\n"},
        {"sect1a:\n  sect2: value2\nsect1b: value1b", full, "sect1a:\n    sect2: value2\nsect1b: value1b\n"},
        {"sect1:\n  sect2:\n    sect3: value", full, "sect1:\n    sect2:\n        sect3: value\n"},
        {"a:\n  b: 1\nc: 2\n", full, "a:\n    b: 1\nc: 2\n"},
        {"multiple          spaces : is       ok\n", full, "multiple          spaces: is       ok\n"},
        {"#plain : :can\n,start : ?with\n-space : indicators!", full,
         "#plain: :can\n,start: ?with\n-space: indicators!\n"},
        {"colon:inside:is : ok", full, "colon:inside:is: ok\n"},
        {"using :colon #hash and ,comma as prefix : is ok", full, "using :colon #hash and ,comma as prefix: is ok\n"},
        {"trailing###### : are ok\n", full, "trailing######: are ok\n"},
        {"xy# : 1\n", full, "xy#: 1\n"},
        {"chars [ ] { } * & ! | > \\ ' \" % @ ` : are ok\n", full, "chars [ ] { } * & ! | > \\ ' \" % @ `: are ok\n"},
        {"quote\"in\"plain: is ok\n", full, "quote\"in\"plain: is ok\n"},
        {"put:\n cur/nasdaqnm:\n  msft:\n   value: 53.125\n", full,
         "put:\n    cur/nasdaqnm:\n        msft:\n            value: 53.125\n"},
        {"\n  \n     \n \n  this              :           \n                                  \n\n  \n"
         "                     example                       : contains\n\n\n"
         "                     lots:\n                      of: whitespace\n\n  \n",
         full, "this:\n    example: contains\n    lots:\n        of: whitespace\n"},
        {"  a: 1\n  b: 2\n", full, "a: 1\nb: 2\n"},
        {"a: 1\na: 2\n", full, "a: 2\n"},
        {"a:\n  b: 1\na: 2\n", full, "a: 2\n"},
        {"a: 1\na:\n  b: 2\n", full, "a:\n    b: 2\n"},
        {"a:\r\n  b: 1\r\nc: 2\r\n", full, "a:\n    b: 1\nc: 2\n"},
        {"a:\r  b: 1\rc: 2\r", full, "a:\n    b: 1\nc: 2\n"},
        {"\"\xc3\xa6\xc3\xb8\xc3\xa5\": \"\xc3\xa6\xc3\xb8\xc3\xa5\"\r\n", full,
         "\xc3\xa6\xc3\xb8\xc3\xa5: \xc3\xa6\xc3\xb8\xc3\xa5\n"},
        {"\xc3\xa6\xc3\xb8\xc3\xa5: \xc3\xa6\xc3\xb8\xc3\xa5\r\n", full,
         "\xc3\xa6\xc3\xb8\xc3\xa5: \xc3\xa6\xc3\xb8\xc3\xa5\n"},
        {"\"\": \"\"\n", full, ": \n"},
    });
}

// Each escape in a quoted value must give the one byte shown beside it; an escape not in the table
// keeps its backslash.
BOOST_AUTO_TEST_CASE(each_escape_gives_its_byte_and_other_backslashes_stay) {
    const struct {
        char escape;
        char byte;
    } escapes[] = {{'"', '"'},  {'\\', '\\'}, {'a', '\a'}, {'b', '\b'}, {'e', '\x1b'}, {'f', '\f'},
                   {'n', '\n'}, {'r', '\r'},  {'t', '\t'}, {'v', '\v'}, {'0', '\0'},   {' ', ' '}};
    std::vector<reader_case> cases;
    // For 'n', the input is k: ">\n<" with a backslash and an n, and the expected dump holds a
    // real newline between '>' and '<'.
    for (auto const& e : escapes) {
        std::string expected = "k: >";
        expected += e.byte;
        expected += "<\n";
        cases.push_back({std::string("k: \">\\") + e.escape + "<\"\n", full, expected});
    }
    // \q is not an escape, so both the backslash and the q stay in the text.
    cases.push_back({"k: \"x\\qy\"\n", full, "k: x\\qy\n"});
    check_all(cases);
}

// Refused texts match nothing; aborted ones also leave stop at offset 0. An empty text, and a text
// of only spaces and line ends, are both refused.
BOOST_AUTO_TEST_CASE(refused_and_aborted_documents) {
    std::vector<reader_case> cases = {
        {"pair seperator needs whitespace :after it\n", refused, ""},
        {"a # can't be : surronded by whitespace\n", refused, ""},
        {"Comma, followed by space : is illegal\n", refused, ""},
        {"\"quote\"in\"quoted\": is illegal\n", refused, ""},
        {"x#: 1\n", refused, ""},
        {"a:b\n", refused, ""},
        {"- a: 1\n", refused, ""},
        {"", refused, ""},
        {"  \n\n \n", refused, ""},
        {"\"open: 1\n", refused, ""},
        {"k: \"a\tb\"\n", aborted, ""},
        {"    hello :\n        there\n", aborted, ""},
        {"a: b: c\n", aborted, ""},
        {"a: b \n", aborted, ""},
        {"a:", aborted, ""},
        {"a:\nb: 1\n", aborted, ""},
        {"\"a\" : \"b\" x\n", aborted, ""},
        {"a:\n  b: 1\n  c: d: e\n", aborted, ""},
    };
    // Each indicator character placed at the start of a plain key.
    for (const char* indicator : {"[", "]", "{", "}", "*", "&", "!", "|", ">", "\\", "'", "\"", "%", "@", "`"})
        cases.push_back({std::string(indicator) + "bad : plain\n", refused, ""});
    check_all(cases);
}

// Matching ends before a line that no level takes: "a: 1\n" is 5 bytes, and "a:\n" plus "  b: 1\n"
// is 3 + 7 = 10.
BOOST_AUTO_TEST_CASE(a_partial_match_stops_at_the_line_no_level_takes) {
    check_all({
        {"a: 1\n  b: 2\n", partial, "a: 1\n", 5},
        {"a: 1\n\tb: 2\n", partial, "a: 1\n", 5},
        {"a: 1\nb\n", partial, "a: 1\n", 5},
        {"a: 1\n\"b: 2\n", partial, "a: 1\n", 5},
        {"a: 1\n  ", partial, "a: 1\n", 5},
        {"a:\n  b: 1\n c: 2\n", partial, "a:\n    b: 1\n", 10},
        {"a:\n  b: 1\n    c: 2\n", partial, "a:\n    b: 1\n", 10},
    });
}

BOOST_AUTO_TEST_CASE(line_ends_do_not_change_the_mapping) {
    const std::string lf = "top:\n  inner: \"q\"\n\n  other: x y\nlast: 1\n";
    std::string crlf, cr;
    for (char c : lf) {
        // Each LF becomes CR LF.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // Each LF becomes a lone CR.
        cr += c == '\n' ? '\r' : c;
    }
    const yaml::parse_result a = parse(lf), b = parse(crlf), c = parse(cr);
    // The extra parentheses are needed because BOOST_TEST cannot take apart an expression joined
    // by &&.
    BOOST_TEST((a.full && b.full && c.full));
    BOOST_TEST(dump(a.document) == dump(b.document));
    BOOST_TEST(dump(a.document) == dump(c.document));
}
