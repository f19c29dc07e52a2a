/*
 * Tests xml_handler_parser by feeding it documents with a tracing_handler as the root and
 * comparing the trace of starts, ends and deletions with the expected lines. Each handler decides
 * per child whether to create a new handler, keep the child itself, skip it or throw. The shared
 * live_handlers counter shows that every handler the parser received or was given back was deleted
 * exactly once. The logging tests attach a recording_logger with a level threshold and check the
 * records written for broken input. The final cases cover escape_nonprintable and get_attribute
 * directly.
 */
#include <boost/test/unit_test.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "support/recording_logger.hpp"
#include "engine/hub/xml_handler_parser.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// Counts tracing_handlers constructed minus those destroyed. It is global, so a handler leaked in
// one case also makes later checks fail.
int live_handlers = 0;

// A handler that writes what it sees into a trace: children named "skip..." are passed over,
// "self..." are handled by the same handler, "boom" throws, anything else gets a new handler.
class tracing_handler : public xml_handler {
public:
    // The trace is held by reference, so the caller's vector must outlive every handler. The
    // traces end with "root deleted", showing the parse has freed them all before it returns.
    tracing_handler(std::string name, std::vector<std::string>& trace) : name_(std::move(name)), trace_(trace) {
        ++live_handlers;
    }
    ~tracing_handler() override {
        trace_.push_back(name_ + " deleted");
        --live_handlers;
    }

    // The expected traces list attributes in name order ("b=& k=v") whatever their order in the
    // document. Returning a new handler hands it to the parser, which deletes it after its end.
    // Returning this keeps the child's content and its end on this handler. Returning nullptr
    // hides the child's whole subtree.
    xml_handler* start_element(std::string const& name, attribute_map const& attributes) override {
        std::string line = name_ + " start " + name;
        for (auto const& attribute : attributes) line += " " + attribute.first + "=" + attribute.second;
        trace_.push_back(line);
        // The throw comes before any return, so "boom" never gets a handler, and the parse stops
        // with the still-open handlers deleted.
        if (name == "boom") throw std::runtime_error("handler failed");
        // A prefix match on the first four characters, so "skip" itself and any longer name
        // starting with it are passed over.
        if (name.compare(0, 4, "skip") == 0) return nullptr;
        if (name.compare(0, 4, "self") == 0) return this;
        return new tracing_handler(name, trace_);
    }

    // text holds the character data the parser gathered for this handler. It is cleared so a
    // "self" handler reports only the text since its last end, as in "r end [st]" followed by "r
    // end [u]".
    void end_element() override {
        trace_.push_back(name_ + " end [" + text + "]");
        text.clear();
    }

private:
    std::string name_;
    std::vector<std::string>& trace_;
};

// With the default empty logger, broken input is parsed without any report, as the last check of
// what_is_logged_follows_the_level_and_the_input shows.
std::vector<std::string> run_document(std::string const& text,
                                      boost::shared_ptr<soul::logger_base> const& logger = {}) {
    std::vector<std::string> trace;
    xml_handler_parser parser;
    parser.set_logger(logger);
    // Ownership of the root handler passes to the parser, which deletes it even when the document
    // is empty or broken.
    parser.parse_xml_with_handler(std::unique_ptr<xml_handler>(new tracing_handler("root", trace)), text);
    return trace;
}

struct trace_case {
    const char* name;
    std::string document;
    std::vector<std::string> trace;
};

}  // namespace

BOOST_AUTO_TEST_CASE(handler_stack_trace_table) {
    const trace_case cases[] = {
        {"a new handler per child",
         "<r><a>x</a>y</r>",
         {"root start r", "r start a", "a end [x]", "a deleted", "r end [y]", "r deleted", "root deleted"}},
        {"attributes reach the handler",
         "<r><a k=\"v\" b=\"&amp;\"/></r>",
         {"root start r", "r start a b=& k=v", "a end []", "a deleted", "r end []", "r deleted", "root deleted"}},
        {"a passed-over element hides its whole content",
         "<r><skip><a><b>deep</b></a>text</skip><c/></r>",
         {"root start r", "r start skip", "r start c", "c end []", "c deleted", "r end []", "r deleted",
          "root deleted"}},
        {"a handler that keeps the child's content sees both ends and is deleted once",
         "<r><self>s<a/>t</self>u</r>",
         {"root start r", "r start self", "r start a", "a end []", "a deleted", "r end [st]", "r end [u]", "r deleted",
          "root deleted"}},
        {"nested self children",
         "<r><self1><self2>x</self2></self1></r>",
         {"root start r", "r start self1", "r start self2", "r end [x]", "r end []", "r end []", "r deleted",
          "root deleted"}},
        {"document element passed over by the root", "<skip><a/></skip>", {"root start skip", "root deleted"}},
        {"broken document: handlers still open are deleted once",
         "<r><self><a>x</r>",
         {"root start r", "r start self", "r start a", "a deleted", "r deleted", "root deleted"}},
        {"empty text is not parsed", "", {"root deleted"}},
    };
    // live_handlers is checked after every case, so a leak is reported under the name of the case
    // that caused it.
    for (trace_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            BOOST_TEST(run_document(c.document) == c.trace, boost::test_tools::per_element());
            BOOST_TEST(live_handlers == 0);
        }
    }
}

// The trace shows handlers deleted innermost first, with no end_element calls, and "after" never
// started.
BOOST_AUTO_TEST_CASE(exception_of_a_handler_stops_the_parse_and_deletes_every_handler) {
    std::vector<std::string> trace;
    xml_handler_parser parser;
    BOOST_CHECK_THROW(parser.parse_xml_with_handler(std::unique_ptr<xml_handler>(new tracing_handler("root", trace)),
                                                    "<r><self><a><boom/><after/></a></self></r>"),
                      std::runtime_error);
    BOOST_TEST(live_handlers == 0);
    const std::vector<std::string> expected = {"root start r", "r start self", "r start a",   "a start boom",
                                               "a deleted",    "r deleted",    "root deleted"};
    BOOST_TEST(trace == expected, boost::test_tools::per_element());
}

BOOST_AUTO_TEST_CASE(broken_document_is_logged_with_position_and_escaped_input) {
    const auto logger = boost::make_shared<recording_logger>(100);
    const std::string text = "<r>\n<a>caf\xC3\xA9\t</b></r>";
    run_document(text, logger);
    const std::vector<recording_logger::record> records = logger->records();
    BOOST_REQUIRE_EQUAL(records.size(), 5u);
    BOOST_TEST(records[0].level == 20);
    // The first check ties the text to expat's own message for the error code. The second check
    // pins that message as literal text.
    BOOST_TEST(records[0].text == std::string("XML_Parse error:") + XML_ErrorString(XML_ERROR_TAG_MISMATCH));
    BOOST_TEST(records[0].text == "XML_Parse error:mismatched tag");
    BOOST_TEST(records[1].level == 20);
    BOOST_TEST(records[1].text == "Line: 2");
    BOOST_TEST(records[2].level == 20);
    BOOST_TEST(records[2].text == "Column: 10");
    BOOST_TEST(records[3].level == 95);
    BOOST_TEST(records[3].text == "Xml input was:");
    // The input is one record: its line ends, like every byte outside printable ASCII, escaped.
    BOOST_TEST(records[4].level == 95);
    // Unlike escape_nonprintable, which keeps tab and newline, the logged input escapes them as \t
    // and \n, and writes other bytes as lowercase \xNN.
    BOOST_TEST(records[4].text == "<r>\\n<a>caf\\xc3\\xa9\\t</b></r>");
}

BOOST_AUTO_TEST_CASE(a_long_broken_document_is_logged_by_its_start_and_its_length) {
    const auto logger = boost::make_shared<recording_logger>(100);
    // The text is 4 + 1048576 + 4 = 1048584 bytes. The logged start shows shown_bytes input bytes,
    // where "<r>\n" counts as 4 even though its escaped newline takes two characters, and the
    // suffix gives the full size.
    const std::string text = "<r>\n" + std::string(1 << 20, 'x') + "</b>";
    run_document(text, logger);
    const std::vector<std::string> input = logger->texts(95);
    BOOST_REQUIRE_EQUAL(input.size(), 2u);
    BOOST_TEST(input[1] == "<r>\\n" + std::string(soul::peer_text::shown_bytes - 4, 'x') + "\"..." +
                               std::to_string(text.size()) + " bytes\"");
}

BOOST_AUTO_TEST_CASE(what_is_logged_follows_the_level_and_the_input) {
    // With a threshold of 50, the three level-20 records (error, line, column) are kept and the
    // level-95 input records are dropped. A threshold of 10 keeps nothing.
    const auto logger = boost::make_shared<recording_logger>(50);
    run_document("<r><a></r>", logger);
    BOOST_TEST(logger->texts(20).size() == 3u);
    BOOST_TEST(logger->texts(95).empty());

    const auto quiet = boost::make_shared<recording_logger>(10);
    run_document("<r><a></r>", quiet);
    BOOST_TEST(quiet->records().empty());

    const auto full = boost::make_shared<recording_logger>(100);
    run_document("", full);
    run_document("<r><a/></r>", full);
    // Empty text and a well-formed document write no records even at the highest threshold.
    BOOST_TEST(full->records().empty());

    // No logger: broken input is simply not reported.
    BOOST_CHECK_NO_THROW(run_document("<r><a></r>"));
    BOOST_TEST(live_handlers == 0);
}

BOOST_AUTO_TEST_CASE(escape_nonprintable_table) {
    struct {
        std::string input;
        std::string expected;
    } const cases[] = {
        {"plain <x/> ~", "plain <x/> ~"},    {"\t\n\r", "\t\n\r"},
        {std::string("\0", 1), "\\x00"},     {"\x1f\x7f", "\\x1f\\x7f"},
        {"\xe9\xff\x80", "\\xe9\\xff\\x80"},
    };
    // Printable ASCII, tab, newline and carriage return are kept. Other control bytes, 0x7F and
    // every byte from 0x80 up become lowercase \xNN.
    for (auto const& c : cases) BOOST_TEST(escape_nonprintable(c.input) == c.expected);
}

BOOST_AUTO_TEST_CASE(get_attribute_gives_empty_text_for_a_missing_name) {
    const attribute_map attributes = {{"id", "G1"}, {"empty", ""}};
    BOOST_TEST(get_attribute(attributes, "id") == "G1");
    BOOST_TEST(get_attribute(attributes, "empty") == "");
    // The lookup is case sensitive. A missing name and a present empty value both give empty text,
    // so callers cannot tell them apart.
    BOOST_TEST(get_attribute(attributes, "ID") == "");
}
