// ostwin: runs the YAML reader over literal documents, each of which must be accepted or
// refused as a whole. A Boost.Test program: its options, output and exit status are the runner's.
#include <boost/test/unit_test.hpp>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "yaml/grammar.hpp"

namespace {

using boost::unit_test::test_suite;

// True when the grammar matches the whole NUL-terminated text; prints the parsed structure, or
// the text that was refused.
bool parse(const char* text) {
    // The grammar is built over `target`, whose current.map holds the top-level mapping once
    // matching ends; both live only for this one text.
    yaml::builder target;
    yaml::yaml_doc grammar(target);
    // The checkpoint puts the input in the runner's log, so a failure or crash later in this case
    // shows which text caused it.
    BOOST_TEST_CHECKPOINT("/------- Input:\n" << text << "\n\\-------\n");
    try {
        // `last` points at the NUL, so the terminator is not part of the input, and a text with an
        // earlier NUL byte ends there.
        const char* last = text + std::strlen(text);
        // The three-argument parse uses no skipper, so every space and line end must be matched by
        // the grammar itself.
        const boost::spirit::classic::parse_info<const char*> info = boost::spirit::classic::parse(text, last, grammar);
        // A match on a prefix sets hit but not full, and counts here as a refusal.
        if (info.full) {
            std::cout << "Parsed structure:\n";
            // Depth 1 indents every top-level key by four spaces.
            yaml::dump_document(std::cout, target.current.map, 1);
            return true;
        }
        // info.stop points into the NUL-terminated text, so streaming it prints the rest of the
        // input from where matching ended.
        BOOST_TEST_CHECKPOINT("Parsing failed\n"
                              << "stopped at: \": " << info.stop << "\"\n");
    } catch (...) {
        // Any exception, from the grammar's actions or from allocation, makes the text count as
        // refused instead of ending the case.
        std::cerr << "PARSER ERROR\n";
    }
    // Both a failed match and an exception come here, so the refused text is always written to the
    // error stream.
    std::cerr << "While parsing:\n----\n" << text << "\n----\n";
    return false;
}

// Each text must be matched to its end; the tests cover quoted keys and values, nesting, plain
// scalars holding indicator characters, and non-ASCII bytes.
void good_test() {
    BOOST_CHECK(parse("hello : there\n"));
    BOOST_CHECK(parse("\"quoted\" : works\n"));
    // This text has no line end after its quoted value, so a document may end without one.
    BOOST_CHECK(parse("\"something\" : \"nice\\\"test\""));
    // A nested level is indented by two spaces under its key; the next key at column 0 returns to
    // the top level.
    BOOST_CHECK(parse("sect1a:\n  sect2: value2\nsect1b: value1b"));
    BOOST_CHECK(parse("sect1:\n  sect2:\n    sect3: value"));
    BOOST_CHECK(parse("item :\n  one : 1\n  two : 2\n"));
    BOOST_CHECK(parse("\"one\" : \"1\"\n"));
    BOOST_CHECK(parse("one : 1\ntwo : 2\n"));
    BOOST_CHECK(parse("\"escaped \\\" quoted\" : works\n"));
    BOOST_CHECK(parse("multiple          spaces : is       ok\n"));
    BOOST_CHECK(parse("colon:inside:is : ok"));
    BOOST_CHECK(parse("using :colon #hash and ,comma as prefix : is ok"));
    BOOST_CHECK(parse("chars [ ] { } * & ! | > \\ ' \" % @ ` : are ok\n"));
    BOOST_CHECK(parse("trailing###### : are ok\n"));
    BOOST_CHECK(parse("#plain : :can\n,start : ?with\n-space : indicators!"));
    // A byte array ended by '\0' so that strlen in parse stops there: a quoted key and a quoted
    // value of non-ASCII bytes, with a CR LF line end.
    const char msg1[] = {'"',    '\xc3', '\xa6', '\xc3', '\xb8', '\xc3', '\xa5', '"',  ':',  ' ', '"',
                         '\xc3', '\xa6', '\xc3', '\xb8', '\xc3', '\xa5', '"',    '\r', '\n', '\0'};
    BOOST_CHECK(parse(msg1));
    // The same bytes as plain scalars, again with CR LF and a terminating NUL.
    const char msg2[] = {'\xc3', '\xa6', '\xc3', '\xb8', '\xc3', '\xa5', ':',  ' ', '\xc3',
                         '\xa6', '\xc3', '\xb8', '\xc3', '\xa5', '\r',   '\n', '\0'};
    BOOST_CHECK(parse(msg2));
}

// Each text must fail to match as a whole.
void bad_test() {
    BOOST_CHECK(!parse("pair seperator needs whitespace :after it\n"));
    // The value stands on its own line, indented deeper than its key.
    BOOST_CHECK(!parse("    hello :\n        there\n"));
    BOOST_CHECK(!parse("\"quote\"in\"quoted\": is illegal\n"));
    BOOST_CHECK(!parse("a # can't be : surronded by whitespace\n"));
    BOOST_CHECK(!parse("Comma, followed by space : is illegal\n"));
    // Each of the following starts a plain key with one indicator character.
    BOOST_CHECK(!parse("[bad : plain\n"));
    BOOST_CHECK(!parse("]bad : plain\n"));
    BOOST_CHECK(!parse("{bad : plain\n"));
    BOOST_CHECK(!parse("}bad : plain\n"));
    BOOST_CHECK(!parse("*bad : plain\n"));
    BOOST_CHECK(!parse("&bad : plain\n"));
    BOOST_CHECK(!parse("!bad : plain\n"));
    BOOST_CHECK(!parse("|bad : plain\n"));
    BOOST_CHECK(!parse(">bad : plain\n"));
    BOOST_CHECK(!parse("\\bad : plain\n"));
    BOOST_CHECK(!parse("'bad : plain\n"));
    BOOST_CHECK(!parse("\"bad : plain\n"));
    BOOST_CHECK(!parse("%bad : plain\n"));
    BOOST_CHECK(!parse("@bad : plain\n"));
    BOOST_CHECK(!parse("`bad : plain\n"));
}

// These forms are accepted although they are not canonical: blank lines, long runs of spaces,
// one-space indentation, and quotes inside a plain scalar.
void good_noncanon_test() {
    BOOST_CHECK(parse("line1 : value1\nline2 : value2\n"));
    BOOST_CHECK(parse("input : with\n\nempty : line\n"));
    BOOST_CHECK(
        parse("\n  \n     \n \n  this              :           \n                                  \n\n  \n"
              "                     example                       : contains\n\n\n"
              "                     lots:\n                      of: whitespace\n\n  \n"));
    // One space per level is enough to nest three levels.
    BOOST_CHECK(parse("put:\n cur/nasdaqnm:\n  msft:\n   value: 53.125\n"));
    BOOST_CHECK(parse("quote\"in\"plain: is ok\n"));
    BOOST_CHECK(parse("\"escaped\\\"quoted\\\"is\" : ok\n"));
}

// Each text puts one backslash escape inside a quoted value, between '>' and '<'.
void escape_test() {
    BOOST_CHECK(parse("double quote: \">\\\"<\"\n"));
    BOOST_CHECK(parse("backslash: \">\\\\<\"\n"));
    BOOST_CHECK(parse("backspace: \">\\b<\"\n"));
    BOOST_CHECK(parse("esc: \">\\e<\"\n"));
    BOOST_CHECK(parse("form feed: \">\\f<\"\n"));
    BOOST_CHECK(parse("newline: \">\\n<\"\n"));
    BOOST_CHECK(parse("carrage return: \">\\n<\"\n"));
    BOOST_CHECK(parse("tab: \">\\t<\"\n"));
    BOOST_CHECK(parse("vertical tab: \">\\v<\"\n"));
    BOOST_CHECK(parse("NUL: \">\\0<\"\n"));
    BOOST_CHECK(parse("space: \">\\ <\"\n"));
}

// The suite is added to the master suite; returning true lets unit_test_main go on and run it.
bool init_ostwin() {
    test_suite* suite = BOOST_TEST_SUITE("ostwin");
    suite->add(BOOST_TEST_CASE(&good_test));
    suite->add(BOOST_TEST_CASE(&bad_test));
    suite->add(BOOST_TEST_CASE(&good_noncanon_test));
    suite->add(BOOST_TEST_CASE(&escape_test));
    boost::unit_test::framework::master_test_suite().add(suite);
    return true;
}

}  // namespace

// unit_test_main calls init_ostwin to register the tests, then runs them; its result is the exit
// status.
int main(int argc, char* argv[]) {
    return boost::unit_test::unit_test_main(&init_ostwin, argc, argv);
}
