/*
 * Unit tests for TickerGroup, built on group_fixture. The fixture wires a fake hub client, a
 * recording logger and a KarvexTickerManager together, and points group_clock at a counter the
 * test owns. Tests make groups with make_ticker_group, feed them documents through ParseXML or
 * element calls, and check four things: the group's settings, the contents and order of its
 * element map, its current position, and what reaches the logger or std::cerr. Subscription tests
 * drive Subscribe and Unsubscribe against the fake client, which records each subscription's URLs
 * and connector and can deliver hub messages into the group. Table cases loop under
 * BOOST_TEST_CONTEXT, so a failure names its row.
 */
#include <boost/test/unit_test.hpp>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <expat.h>

#include "support/recording_logger.hpp"
#include "support/captured_stream.hpp"
#include "element_description.hpp"
#include "fake_karvex_client.hpp"
#include "engine/group_clock.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/ticker_group.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// A ticker's group setting: fake hub client, capturing logger, hub manager, and a clock of the
// test's own that starts beyond the 32-bit range of seconds.
struct group_fixture {
    // Every expected last_run in the tables below is computed from this value, and no test changes
    // it. 5000000000 is above 4294967295, so any 32-bit truncation would show as a mismatch.
    std::int64_t clock_now = 5000000000LL;
    boost::shared_ptr<fake_karvex_client> client = boost::make_shared<fake_karvex_client>();
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    // Groups made by this fixture get this manager, so Subscribe reaches the fake client, and
    // manager->index() is the element index that the replacement and drop tests count.
    boost::shared_ptr<KarvexTickerManager> manager = boost::make_shared<KarvexTickerManager>(client, logger);

    group_fixture() {
        // The lambda captures this, so the source reads clock_now live for as long as the fixture
        // exists.
        group_clock::set_source([this] { return clock_now; });
    }
    ~group_fixture() { group_clock::set_source(group_clock::source()); }

    // Each call makes a fresh group, named "initial" unless told otherwise; that name is what the
    // attribute table expects when the document carries no name attribute.
    boost::shared_ptr<TickerGroup> group(std::string const& name = "initial") {
        return make_ticker_group(manager, name, logger, false);
    }

    // BOOST_REQUIRE ends the test case when a document is refused, so tests that expect ParseXML
    // to fail call it on a group directly instead.
    boost::shared_ptr<TickerGroup> parsed(std::string const& document) {
        const boost::shared_ptr<TickerGroup> result = group();
        BOOST_REQUIRE(result->ParseXML(document));
        return result;
    }
};

// The text value is added only for non-empty value_text, under label "text" and attribute "text",
// which describe_values shows as "text.text=...". An empty key is allowed here so that refusal can
// be tested.
TickerElement element(std::string const& key, std::string const& design = "", std::string const& value_text = "") {
    TickerElement result;
    result.SetIndex(key);
    result.SetDesign(design);
    if (!value_text.empty()) result.AddValue("text", "text", value_text);
    return result;
}

// Keys come in element_map iteration order, so comparing the vector checks order as well as
// content.
std::vector<std::string> map_keys(TickerGroup& group) {
    std::vector<std::string> keys;
    for (element_map::value_type const& entry : group.get_elements()) keys.push_back(entry.first);
    return keys;
}

}  // namespace

// Each row gives the expected name, chunking, mortal, interval, last_run, duration and ttl after
// parsing a bare group with the given attributes. Without attributes these are chunking 0,
// interval 1, duration -1 and ttl -1, and last_run stays at the clock value. Only an immortal
// value of exactly "no" makes the group mortal. An interval of 30 moves last_run back to
// 4999999970. The huge interval is capped at INT_MAX, giving 2852516353, which is still positive
// in 64 bits. A non-numeric duration becomes 0, but a non-numeric ttl is refused and leaves -1.
BOOST_FIXTURE_TEST_CASE(group_attributes_table, group_fixture) {
    struct {
        const char* name;
        std::string attributes;
        std::string group_name;
        int chunking;
        bool mortal;
        int interval;
        std::int64_t last_run;
        int duration;
        int ttl;
    } const cases[] = {
        {"no attributes", "", "initial", 0, false, 1, 5000000000LL, -1, -1},
        {"name", " name=\"news\"", "news", 0, false, 1, 5000000000LL, -1, -1},
        {"chunking", " chunking=\"3\"", "initial", 3, false, 1, 5000000000LL, -1, -1},
        {"negative chunking counts as 0", " chunking=\"-2\"", "initial", 0, false, 1, 5000000000LL, -1, -1},
        {"immortal no makes the group mortal", " immortal=\"no\"", "initial", 0, true, 1, 5000000000LL, -1, -1},
        {"immortal yes", " immortal=\"yes\"", "initial", 0, false, 1, 5000000000LL, -1, -1},
        {"immortal No", " immortal=\"No\"", "initial", 0, false, 1, 5000000000LL, -1, -1},
        {"interval moves the last run back", " interval=\"30\"", "initial", 0, false, 30, 5000000000LL - 30, -1, -1},
        {"huge interval stays in 64 bits", " interval=\"99999999999\"", "initial", 0, false, INT_MAX,
         5000000000LL - INT_MAX, -1, -1},
        {"duration", " duration=\"45\"", "initial", 0, false, 1, 5000000000LL, 45, -1},
        {"duration not a number", " duration=\"x\"", "initial", 0, false, 1, 5000000000LL, 0, -1},
        {"ttl", " ttl=\"5\"", "initial", 0, false, 1, 5000000000LL, -1, 5},
        {"ttl with a blank after it", " ttl=\"5 \"", "initial", 0, false, 1, 5000000000LL, -1, 5},
        {"negative ttl", " ttl=\"-3\"", "initial", 0, false, 1, 5000000000LL, -1, -3},
        {"ttl with a blank before it is refused", " ttl=\" 5\"", "initial", 0, false, 1, 5000000000LL, -1, -1},
        {"ttl not a number is refused", " ttl=\"5x\"", "initial", 0, false, 1, 5000000000LL, -1, -1},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // Clearing first means the texts checked below hold only this row's output.
            logger->clear();
            // Every attributes string starts with its own blank, so the empty row yields
            // "<group/>".
            const boost::shared_ptr<TickerGroup> g = parsed("<ticker><group" + c.attributes + "/></ticker>");
            BOOST_TEST(g->GetName() == c.group_name);
            BOOST_TEST(g->chunking() == c.chunking);
            BOOST_TEST(g->mortal() == c.mortal);
            BOOST_TEST(g->interval() == c.interval);
            BOOST_TEST(g->last_run() == c.last_run);
            BOOST_TEST(g->duration() == c.duration);
            BOOST_TEST(g->get_ttl() == c.ttl);
            // Whether a lexical-cast message is expected is derived from the row's name containing
            // "refused". Renaming a row therefore changes what it checks.
            const bool refused_ttl = std::string(c.name).find("refused") != std::string::npos;
            // Refused ttl rows must log exactly one message and all other rows nothing, so a valid
            // but unusual ttl such as "5 " or "-3" must not be logged.
            BOOST_TEST(
                logger->texts(20) == (refused_ttl ? std::vector<std::string>{"Failed lexical cast of ttl from xml"}
                                                  : std::vector<std::string>{}),
                boost::test_tools::per_element());
            // Checked for every row, refused ones included: the parse reaches the group start tag,
            // and its trace comes first in what texts(95) returns.
            const std::vector<std::string> traces = logger->texts(95);
            BOOST_TEST_REQUIRE(!traces.empty());
            BOOST_TEST(traces.front() == "startElement: Found group");
        }
    }
}

// Each row parses one document and compares two results. The first is describe_map, which lists
// entries as map key, "=", index and the element's values as label.attribute=value in braces. The
// second is the stored designs joined by "|" in map order, so three elements without a design give
// "||". The rows pin down several parser rules: key order is plain byte order, a value may inherit
// its label and attribute, and a default design applies only to elements after it and is kept
// untrimmed. An unfinished element is dropped when another element starts inside it.
BOOST_FIXTURE_TEST_CASE(group_document_elements_table, group_fixture) {
    struct {
        const char* name;
        std::string document;
        std::string elements;  // describe_map of the group afterwards
        std::string designs;   // stored designs in map order, "|" separated
    } const cases[] = {
        {"keys are handed out in byte order",
         "<group><element key=\"2\"/><element key=\"10\"/><element key=\"1\"/></group>", "1=1{} 10=10{} 2=2{}", "||"},
        {"hub keys sort between capitals and small letters",
         "<group><element key=\"b\"/><element key=\"[1000001]x\"/><element key=\"a\"/><element key=\"Z\"/></group>",
         "Z=Z{} [1000001]x=[1000001]x{} a=a{} b=b{}", "|||"},
        {"a value without label repeats the previous label and attribute",
         "<group><element key=\"k\"><value label=\"l\" attribute=\"text\">1</value><value>2</value>"
         "<value attribute=\"other\">3</value></element></group>",
         "k=k{l.text=1,l.text=2,l.other=3}", ""},
        {"label does not carry over to the next element",
         "<group><element key=\"a\"><value label=\"l\">1</value></element><element key=\"b\"><value>2</value>"
         "</element></group>",
         "a=a{l.=1} b=b{.=2}", "|"},
        {"a value wrapped in a child keeps label and attribute",
         "<group><element key=\"k\"><value label=\"l\" attribute=\"text\"><var>s</var></value></element></group>",
         "k=k{l.text=s}", ""},
        {"encodings",
         "<group><element key=\"k\"><value label=\"a\" encoding=\"base64\">QUNNRQ==</value>"
         "<value label=\"b\" encoding=\"uft8single\">\xC3\xA9</value><value label=\"c\">QUNNRQ==</value></element>"
         "</group>",
         "k=k{a.=ACME,b.=\xE9,c.=QUNNRQ==}", ""},
        {"design is trimmed, default design before the elements applies",
         "<group><defaultdesign> dd </defaultdesign><element key=\"a\"><design> own </design></element>"
         "<element key=\"b\"/></group>",
         "a=a{} b=b{}", "own| dd "},
        {"default design after the elements is not stored",
         "<group><element key=\"a\"/><defaultdesign>late</defaultdesign></group>", "a=a{}", ""},
        {"element without key is refused",
         "<group><element><value label=\"l\">x</value></element><element key=\"k\"/></group>", "k=k{}", ""},
        {"the same key twice keeps the later content",
         "<group><element key=\"k\"><value label=\"l\">1</value></element>"
         "<element key=\"k\"><value label=\"l\">2</value></element></group>",
         "k=k{l.=2}", ""},
        {"end tags outside an element change nothing",
         "<group><log_msg>m</log_msg><ttl>3</ttl><value label=\"l\">v</value><design>d</design></group>", "", ""},
        {"an element left open is dropped",
         "<group><element key=\"a\"><value label=\"l\">1</value><element key=\"b\"/></element></group>", "b=b{}", ""},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // Rows with refused or dropped elements still parse successfully, so a bad element
            // never fails the whole document.
            const boost::shared_ptr<TickerGroup> g = parsed(c.document);
            BOOST_TEST(describe_map(g->get_elements()) == c.elements);
            std::string designs;
            bool first = true;
            // The first flag keeps the separator off the front, so one element with an empty
            // design gives an empty string.
            for (element_map::value_type const& entry : g->get_elements()) {
                designs += (first ? "" : "|") + entry.second->GetDesign();
                first = false;
            }
            BOOST_TEST(designs == c.designs);
            // Checked for every row, including the one whose element lacks a key: nothing is ever
            // stored under the empty key.
            BOOST_TEST(g->HasElement("") == false);
        }
    }
}

// This covers settings an element takes from its own children or from the group. A ttl child is
// read after trimming (" 9 " gives 9), while b, which has none, takes the group's ttl of 4.
// Section and subscribe URLs are trimmed. URLs are collected from inside and outside elements
// alike, in document order.
BOOST_FIXTURE_TEST_CASE(element_settings_from_the_document, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed(
        "<ticker><group name=\"news\" ttl=\"4\">"
        "<element key=\"a\" priority_skip=\"yes\"><ttl> 9 </ttl><log_msg>  spaced  </log_msg><logging>1</logging>"
        "</element>"
        "<element key=\"b\" role=\"main\" priority_skip=\"no\"/>"
        "<section>  Sport  </section>"
        "<element key=\"c\"><subscribeurl> http://hub/inner </subscribeurl></element>"
        "<subscribeurl>http://hub/outer</subscribeurl>"
        "</group></ticker>");
    element_map& elements = g->get_elements();
    BOOST_TEST(elements.at("a")->get_time_to_live() == 9);
    // Unlike design, section and URLs, a log_msg keeps its blanks.
    BOOST_TEST(elements.at("a")->GetLogMsg() == "  spaced  ");
    BOOST_TEST(elements.at("a")->SkipPriorityElement());
    BOOST_TEST(elements.at("b")->get_time_to_live() == 4);
    BOOST_TEST(!elements.at("b")->SkipPriorityElement());
    BOOST_TEST(elements.at("b")->IsMainElement());
    // The main element's log message is the group's name; a's own log message is not replaced
    // because a is not main.
    BOOST_TEST(elements.at("b")->GetLogMsg() == "news");
    BOOST_TEST(!elements.at("a")->IsMainElement());
    BOOST_TEST(g->has_main_element());
    BOOST_TEST(g->GetSection() == "Sport");
    const std::list<std::string> urls = {"http://hub/inner", "http://hub/outer"};
    BOOST_TEST(g->subscribe_urls() == urls, boost::test_tools::per_element());
    // A fresh parse puts the position on the first key in map order.
    BOOST_TEST(g->GetCurrentElement()->first == "a");
    // Only the main element is logged at this level, in the form group/key.
    BOOST_TEST(logger->texts(40) == std::vector<std::string>{"news/b: Main Element"}, boost::test_tools::per_element());
    BOOST_TEST(logger->contains("Found section: Sport"));
}

BOOST_FIXTURE_TEST_CASE(first_element_becomes_main_without_a_marked_one, group_fixture) {
    // No element is marked main, so the first element in map order becomes main: that is a, even
    // though b comes first in the document. Its log message is then set to the group name, while b
    // keeps its own.
    const boost::shared_ptr<TickerGroup> g =
        parsed("<group name=\"g\"><element key=\"b\"><log_msg>own</log_msg></element><element key=\"a\"/></group>");
    BOOST_TEST(g->get_elements().at("a")->IsMainElement());
    BOOST_TEST(g->get_elements().at("a")->GetLogMsg() == "g");
    BOOST_TEST(g->get_elements().at("b")->GetLogMsg() == "own");
    BOOST_TEST(logger->texts(40) == std::vector<std::string>{"g/a: Main Element"}, boost::test_tools::per_element());

    // An element-free group has no main element, and its position starts at end().
    const boost::shared_ptr<TickerGroup> empty = parsed("<group name=\"e\"/>");
    BOOST_TEST(!empty->has_main_element());
    BOOST_TEST((empty->GetCurrentElement() == empty->get_elements().end()));
}

BOOST_FIXTURE_TEST_CASE(broken_document_leaves_the_group_as_it_was, group_fixture) {
    // The state the failed parse must not touch includes the superseding flag set below, as well
    // as name, chunking, section and elements.
    const boost::shared_ptr<TickerGroup> g = parsed(
        "<group name=\"kept\" chunking=\"2\"><element key=\"a\"><value label=\"l\">1</value></element>"
        "<section>S</section></group>");
    g->set_superseding();
    const std::string broken =
        "<group name=\"changed\" chunking=\"5\" ttl=\"3\">\n"
        "<element key=\"b\"/><element key=\"a\"><value label=\"l\">2</value></element>\n"
        "<section>T</section><subscribeurl>http://hub/x</subscribeurl>\n"
        "<element key=\"c\">";
    // Output to std::cerr is captured only while this object lives, so it is made just before the
    // failing call.
    captured_stream cerr(std::cerr);
    BOOST_TEST(g->ParseXML(broken) == false);
    // The document escaped on one line.
    BOOST_TEST(cerr.text() ==
               "Parse error in TickerGroup::ParseXML :" + std::string(XML_ErrorString(XML_ERROR_NO_ELEMENTS)) +
                   "\nLine number: 4\nXML with error: \n"
                   "<group name=\\\"changed\\\" chunking=\\\"5\\\" ttl=\\\"3\\\">\\n"
                   "<element key=\\\"b\\\"/><element key=\\\"a\\\"><value label=\\\"l\\\">2</value></element>\\n"
                   "<section>T</section><subscribeurl>http://hub/x</subscribeurl>\\n"
                   "<element key=\\\"c\\\">\n");
    // None of the broken document's attributes, elements, section or URLs show afterwards: name,
    // chunking and ttl keep their old values, and a keeps its old value of 1.
    BOOST_TEST(g->GetName() == "kept");
    BOOST_TEST(g->chunking() == 2);
    BOOST_TEST(g->get_ttl() == -1);
    BOOST_TEST(g->GetSection() == "S");
    BOOST_TEST(g->subscribe_urls().empty());
    BOOST_TEST(g->superseding());
    BOOST_TEST(describe_map(g->get_elements()) == "a=a{l.=1}");
}

BOOST_FIXTURE_TEST_CASE(a_long_broken_document_is_shown_by_its_escaped_start_and_its_length, group_fixture) {
    // A group that already has a name lets the test see that the failed parse left it unchanged.
    const boost::shared_ptr<TickerGroup> g = parsed("<group name=\"kept\"/>");
    // Control bytes that would colour the console and forge a log line of their own.
    const std::string start("<group name=\"x\">\x1b[2J\r\n12:00:00 forged\0", 38);
    // The start is 38 bytes, and its length is given explicitly so the trailing NUL is kept. With
    // 70000 more bytes the document is 70038 bytes long, which is the length the message must
    // report.
    const std::string broken = start + std::string(70000, 'y');
    captured_stream cerr(std::cerr);
    BOOST_TEST(g->ParseXML(broken) == false);
    BOOST_TEST(cerr.text() ==
               "Parse error in TickerGroup::ParseXML :" + std::string(XML_ErrorString(XML_ERROR_INVALID_TOKEN)) +
                   "\nLine number: 1\nXML with error: \n"
                   "<group name=\\\"x\\\">\\x1b[2J\\r\\n12:00:00 forged\\0" +
                   std::string(256 - 38, 'y') + "\"...70038 bytes\"\n");
    BOOST_TEST(g->GetName() == "kept");
}

BOOST_FIXTURE_TEST_CASE(well_formed_document_on_a_filled_group_adds_and_replaces, group_fixture) {
    // The second document has no name or attributes. It must add c, replace a's content and keep
    // b.
    const boost::shared_ptr<TickerGroup> g =
        parsed("<group name=\"g\"><element key=\"a\"/><element key=\"b\"/></group>");
    g->set_superseding();
    const boost::shared_ptr<sharedTickerElement> a = g->get_elements().at("a");
    BOOST_REQUIRE(
        g->ParseXML("<group><element key=\"a\"><value label=\"l\">new</value></element>"
                    "<element key=\"c\"/></group>"));
    BOOST_TEST(describe_map(g->get_elements()) == "a=a{l.=new} b=b{} c=c{}");
    // The stored shared element object is reused, not exchanged, so holders of the old pointer see
    // the new content.
    BOOST_TEST(g->get_elements().at("a") == a);
    // A successful parse clears the superseding flag that a failed one keeps.
    BOOST_TEST(!g->superseding());
}

BOOST_FIXTURE_TEST_CASE(add_element_keeps_identity_and_refuses_missing_keys, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed("<group name=\"g\"><defaultdesign>dd</defaultdesign></group>");
    // The element has no design, so the stored copy takes the group's default design "dd". As the
    // group's first element it also takes the position.
    BOOST_TEST(g->AddElement(element("k", "", "one")));
    const boost::shared_ptr<sharedTickerElement> stored = g->get_elements().at("k");
    BOOST_TEST(stored->GetDesign() == "dd");
    BOOST_TEST((g->GetCurrentElement() == g->get_elements().begin()));

    TickerElement replacement = element("k", "own", "two");
    replacement.SetPriorityElement(true);
    // Adding under an existing key updates the stored object in place: design, priority flag and
    // values are all taken from the replacement.
    BOOST_TEST(g->AddElement(replacement));
    BOOST_TEST(g->get_elements().at("k") == stored);
    BOOST_TEST(stored->GetDesign() == "own");
    BOOST_TEST(stored->IsPriorityElement());
    BOOST_TEST(describe_values(*stored) == "text.text=two");
    BOOST_TEST(!stored->is_registered());

    logger->clear();
    // An empty key is refused with a log line naming the group, and the map keeps its single
    // element.
    BOOST_TEST(g->AddElement(element("", "d", "x")) == false);
    BOOST_TEST(g->get_elements().size() == 1u);
    BOOST_TEST(logger->texts(20) == std::vector<std::string>{"Refused an element without key in group 'g'"},
               boost::test_tools::per_element());
}

BOOST_FIXTURE_TEST_CASE(update_element_keeps_the_main_role, group_fixture) {
    const boost::shared_ptr<TickerGroup> g =
        parsed("<group name=\"g\"><element key=\"a\" role=\"main\"/><element key=\"b\"/></group>");
    // Updating the main element must keep it main and keep the group name as its log message, so
    // the "other" log message given here is ignored for a.
    TickerElement update = element("a", "", "new");
    update.SetLogMsg("other");
    BOOST_TEST(g->UpdateElement(update));
    BOOST_TEST(g->get_elements().at("a")->IsMainElement());
    BOOST_TEST(g->get_elements().at("a")->GetLogMsg() == "g");
    BOOST_TEST(g->get_elements().at("a")->GetDesign() == "");  // no default design on update

    // The same update applied to a non-main element takes the given log message.
    update.SetIndex("b");
    BOOST_TEST(g->UpdateElement(update));
    BOOST_TEST(g->get_elements().at("b")->GetLogMsg() == "other");
    BOOST_TEST(!g->get_elements().at("b")->IsMainElement());

    update.SetIndex("missing");
    // UpdateElement never adds: an unknown key returns false and leaves the map without it.
    BOOST_TEST(g->UpdateElement(update) == false);
    BOOST_TEST(!g->HasElement("missing"));
}

BOOST_FIXTURE_TEST_CASE(delete_element_moves_the_position, group_fixture) {
    // Each row deletes one key from a freshly parsed group and names where the position ends up.
    // Deleting the element at the position moves it to the next key, deleting another element
    // leaves it, and deleting the last element leaves it at end().
    struct {
        const char* name;
        std::string document;
        std::string deleted;
        std::string position;  // map key afterwards, "end" for the end
    } const cases[] = {
        {"the element at the position: on to the next",
         "<group><element key=\"a\"/><element key=\"b\"/><element key=\"c\"/></group>", "a", "b"},
        {"another element leaves the position",
         "<group><element key=\"a\"/><element key=\"b\"/><element key=\"c\"/></group>", "b", "a"},
        {"the only element leaves the position at the end", "<group><element key=\"a\"/></group>", "a", "end"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            const boost::shared_ptr<TickerGroup> g = parsed(c.document);
            BOOST_TEST(g->DeleteElement(c.deleted));
            const std::string position =
                g->GetCurrentElement() == g->get_elements().end() ? "end" : g->GetCurrentElement()->first;
            BOOST_TEST(position == c.position);
            BOOST_TEST(!g->HasElement(c.deleted));
        }
    }
}

BOOST_FIXTURE_TEST_CASE(delete_element_at_the_end_of_a_chunked_group_wraps, group_fixture) {
    // The same steps run without chunking and with chunking 2, and only the last position differs.
    for (std::string chunking : {"0", "2"}) {
        BOOST_TEST_CONTEXT("chunking " << chunking) {
            const boost::shared_ptr<TickerGroup> g = parsed("<group chunking=\"" + chunking +
                                                            "\"><element key=\"a\"/><element key=\"b\"/>"
                                                            "<element key=\"c\"/></group>");
            // Walk the position to c by deleting the elements in front of it, then delete c.
            BOOST_REQUIRE(g->DeleteElement("a"));
            BOOST_REQUIRE(g->DeleteElement("b"));
            BOOST_REQUIRE(g->AddElement(element("a")));
            BOOST_REQUIRE(g->GetCurrentElement()->first == "c");
            // c is last in map order. Without chunking the position falls to end(); with chunking
            // it wraps to the first element, a.
            BOOST_REQUIRE(g->DeleteElement("c"));
            const std::string position =
                g->GetCurrentElement() == g->get_elements().end() ? "end" : g->GetCurrentElement()->first;
            BOOST_TEST(position == (chunking == "0" ? "end" : "a"));
        }
    }
}

BOOST_FIXTURE_TEST_CASE(deleting_the_main_element_and_clearing, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed("<group><element key=\"a\"/><element key=\"b\"/></group>");
    BOOST_TEST(g->has_main_element());
    // Deleting the main element leaves the group without one: b is not promoted.
    BOOST_TEST(g->DeleteElement("a"));
    BOOST_TEST(!g->has_main_element());
    // A second delete of the same key returns false.
    BOOST_TEST(g->DeleteElement("a") == false);
    // ClearGroup empties the map and puts the position at end().
    g->ClearGroup();
    BOOST_TEST(g->get_elements().empty());
    BOOST_TEST((g->GetCurrentElement() == g->get_elements().end()));
}

BOOST_FIXTURE_TEST_CASE(get_element_gives_a_copy_with_the_default_design, group_fixture) {
    // The default design comes after the elements, so it is not stored. GetElement still applies
    // it to the copy it returns, whenever the element's own design is empty.
    const boost::shared_ptr<TickerGroup> g = parsed(
        "<group><element key=\"a\"/><element key=\"b\"><design>own</design></element>"
        "<defaultdesign>late</defaultdesign></group>");
    TickerElement out;
    BOOST_TEST(g->GetElement("a", out));
    BOOST_TEST(out.GetDesign() == "late");
    // The stored element stays without a design, which shows that the substitution touches only
    // the copy.
    BOOST_TEST(g->get_elements().at("a")->GetDesign() == "");
    BOOST_TEST(g->GetElement("b", out));
    BOOST_TEST(out.GetDesign() == "own");
    BOOST_TEST(g->GetElement("c", out) == false);
}

BOOST_FIXTURE_TEST_CASE(get_elements_xml_golden_text, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed(
        "<group><element key=\"a\"><design>d</design><value label=\"n\" attribute=\"text\">caf\xC3\xA9 "
        "\xF0\x9F\x98\x80</value></element><element key=\"b&amp;\"><ttl>2</ttl></element></group>");
    // The expected text is built character by character in a wide string. Each element is wrapped
    // in quotes and followed by a blank. Design and ttl are always written, -1 and empty when
    // unset. The key is escaped again as "b&amp;". The non-ASCII part of the value is written as
    // wide code units: one for the two-byte sequence and two for the four-byte one.
    std::wstring expected;
    for (char c : std::string("\"<element key=\"a\">\n  <design>d</design>\n  <ttl>-1</ttl>\n"
                              "  <value label=\"n\" attribute=\"text\">caf"))
        expected += static_cast<wchar_t>(c);
    expected += static_cast<wchar_t>(0xE9);
    expected += L' ';
    expected += static_cast<wchar_t>(0xD83D);
    expected += static_cast<wchar_t>(0xDE00);
    for (char c : std::string("</value>\n</element>\n\" \"<element key=\"b&amp;\">\n  <design></design>\n"
                              "  <ttl>2</ttl>\n</element>\n\" "))
        expected += static_cast<wchar_t>(c);
    BOOST_TEST((g->GetElementsXml() == expected));
    // A group with no elements gives an empty wide string.
    BOOST_TEST((group()->GetElementsXml() == std::wstring()));
}

BOOST_FIXTURE_TEST_CASE(replace_elements_keeps_standard_elements_and_the_position, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed("<group><element key=\"a\"/><element key=\"z\"/></group>");
    const auto index = manager->index();
    // These elements share the manager's index and are flagged as hub-added, the flag the group
    // uses to tell them from document elements.
    auto hub = [&](std::string const& id) {
        auto e = boost::make_shared<sharedTickerElement>(index);
        e->SetIndex(id);
        e->is_karvex_added_element = true;
        return e;
    };
    element_map first = {{"[1000001]X", hub("X")}, {"[1000002]Y", hub("Y")}};
    // ReplaceElements swaps maps: the caller gets back the group's previous contents, and the
    // group keeps its document elements a and z next to the new hub elements.
    g->ReplaceElements(first);
    BOOST_TEST(describe_map(first) == "a=a{} z=z{}");  // the previous elements, for the caller to drop
    // Clearing each swapped-out map drops the test's last references, so index lookups afterwards
    // reflect only what the group holds.
    first.clear();
    const std::vector<std::string> keys = {"[1000001]X", "[1000002]Y", "a", "z"};
    BOOST_TEST(map_keys(*g) == keys, boost::test_tools::per_element());
    BOOST_TEST(g->GetCurrentElement()->first == "a");  // position kept on the same element

    // A new set: Y kept, X dropped, W new; a standard element of the new set's key stays put.
    const boost::shared_ptr<sharedTickerElement> y = g->get_elements().at("[1000002]Y");
    BOOST_REQUIRE(g->DeleteElement("a"));
    BOOST_REQUIRE(g->GetCurrentElement()->first == "z");
    // In this set Y moves to a new key and W is new. A hub element A is also given under key a,
    // which was deleted just above. X is absent, so it is dropped and leaves the index.
    element_map second = {{"[1000001]Y", y}, {"[1000002]W", hub("W")}, {"a", hub("A")}};
    g->ReplaceElements(second);
    second.clear();
    BOOST_TEST(describe_map(g->get_elements()) == "[1000001]Y=Y{} [1000002]W=W{} a=A{} z=z{}");
    BOOST_TEST(index->Lookup("X") == nullptr);
    BOOST_TEST(g->GetCurrentElement()->first == "z");

    // Deleting the element at the position moves it on, here to the end; a replacement then
    // starts from the first element.
    BOOST_REQUIRE(g->DeleteElement("z"));
    BOOST_REQUIRE((g->GetCurrentElement() == g->get_elements().end()));
    element_map third = {{"[1000001]W", g->get_elements().at("[1000002]W")}, {"[1000002]V", hub("V")}};
    g->ReplaceElements(third);
    third.clear();
    BOOST_TEST(describe_map(g->get_elements()) == "[1000001]W=W{} [1000002]V=V{}");
    BOOST_TEST(g->GetCurrentElement()->first == "[1000001]W");

    // The element at the position disappears: the position ends at the end.
    element_map fourth = {{"[1000001]V", g->get_elements().at("[1000002]V")}};
    // The set no longer holds W, the element at the position, so the position goes to end()
    // instead of moving to another element.
    g->ReplaceElements(fourth);
    fourth.clear();
    BOOST_TEST((g->GetCurrentElement() == g->get_elements().end()));
    // W and A are gone from the index. Y stays because the local y still holds it.
    BOOST_TEST(index->size() == 2u);  // Y (held by the test) and V
}

BOOST_FIXTURE_TEST_CASE(bulk_setters_and_interval, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed("<group><element key=\"a\"/><element key=\"b\"/></group>");
    g->SetAllTimeToLive(3);
    g->SetAllPriority(true);
    for (element_map::value_type const& entry : g->get_elements()) {
        BOOST_TEST(entry.second->get_time_to_live() == 3);
        BOOST_TEST(entry.second->IsPriorityElement());
    }
    g->SetGroupId("G7");
    // The group id is stored in karvex_name.
    BOOST_TEST(g->karvex_name == "G7");

    BOOST_TEST(g->last_run() == 5000000000LL);  // 64-bit seconds, beyond 2038
    // Each SetInterval call moves last_run back again by the new interval. After INT_MAX and then
    // 10, it is 5000000000 - 2147483647 - 10, which is 2852516343.
    g->SetInterval(INT_MAX);
    BOOST_TEST(g->interval() == INT_MAX);
    BOOST_TEST(g->last_run() == 5000000000LL - INT_MAX);
    g->SetInterval(10);
    BOOST_TEST(g->last_run() == 5000000000LL - INT_MAX - 10);
}

// ---- Subscription ----

BOOST_FIXTURE_TEST_CASE(group_without_urls_subscribes_without_the_hub, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed("<group><element key=\"a\"/></group>");
    // With no URLs, Subscribe reports success without touching the client and without marking the
    // group subscribed.
    BOOST_TEST(g->Subscribe());
    BOOST_TEST(!g->subscribed());
    BOOST_TEST(client->subscriptions.empty());
}

BOOST_FIXTURE_TEST_CASE(subscribe_passes_every_url_and_logs_the_first, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = parsed(
        "<group name=\"g\"><subscribeurl>http://hub.example:8629/groups?id_node=default</subscribeurl>"
        "<subscribeurl>http://spare.example:8629/groups</subscribeurl></group>");
    logger->clear();
    // All URLs go to the client in one subscription. Only the first is logged, with a trailing
    // carriage return in the text.
    BOOST_TEST(g->Subscribe());
    BOOST_TEST(g->subscribed());
    BOOST_REQUIRE_EQUAL(client->subscriptions.size(), 1u);
    const std::list<std::string> urls = {"http://hub.example:8629/groups?id_node=default",
                                         "http://spare.example:8629/groups"};
    BOOST_TEST(client->subscriptions[0].urls == urls, boost::test_tools::per_element());
    BOOST_TEST(
        logger->texts(50) ==
            std::vector<std::string>{"Adding managed group with url: http://hub.example:8629/groups?id_node=default\r"},
        boost::test_tools::per_element());

    // The subscriber merges into this group.
    client->deliver(0, "<GROUP id=\"G\"><L><SECURITY id=\"A\"><p>1</p></SECURITY></L></GROUP>");
    BOOST_TEST(describe_map(g->get_elements()) == "[1000001]A=A{p.control=1}");
}

BOOST_FIXTURE_TEST_CASE(failed_subscription_is_logged_and_leaves_the_group_usable, group_fixture) {
    const boost::shared_ptr<TickerGroup> g =
        parsed("<group name=\"g\"><element key=\"a\"/><subscribeurl>http://hub:port/x</subscribeurl></group>");
    // Setting failure makes the fake client fail the subscription, and its text is appended to the
    // logged "Subscribe failed:" message.
    client->failure = "bad port";
    logger->clear();
    BOOST_TEST(g->Subscribe() == false);
    BOOST_TEST(!g->subscribed());
    BOOST_TEST(logger->texts(20) == std::vector<std::string>{"Subscribe failed: bad port"},
               boost::test_tools::per_element());
    // After the failure the group still accepts elements, and Unsubscribe on a group that never
    // subscribed does not throw.
    BOOST_TEST(g->AddElement(element("b")));
    BOOST_CHECK_NO_THROW(g->Unsubscribe());

    // A group made without a manager refuses to subscribe, even with a URL.
    const boost::shared_ptr<TickerGroup> without_manager = make_ticker_group({}, "lonely", logger, false);
    without_manager->AddSubscribeUrl("http://hub/x");
    BOOST_TEST(without_manager->Subscribe() == false);
}

BOOST_FIXTURE_TEST_CASE(subscribe_url_with_a_control_character_is_refused, group_fixture) {
    // Each row pairs a URL holding a control byte with the form it takes in the log. CR, LF, tab,
    // 0x01, 0x1f, 0x7f and NUL are all refused. The long row's prefix is 12 bytes and its total
    // 1012; it is shown escaped up to shown_bytes, followed by the length.
    struct {
        std::string url;
        std::string shown;
    } const cases[] = {
        {"http://hub/x\r\nX-Injected: 1", "http://hub/x\\r\\nX-Injected: 1"},
        {"http://hub/x\nGET /other", "http://hub/x\\nGET /other"},
        {"http://hub/x\ty", "http://hub/x\\ty"},
        {"http://hub/\x01", "http://hub/\\x01"},
        {"http://hub/\x1f", "http://hub/\\x1f"},
        {"http://hub/\x7f", "http://hub/\\x7f"},
        {std::string("http://hub/\0x", 13), "http://hub/\\0x"},
        // A long one is shown by its first bytes and its length.
        {"http://hub/\n" + std::string(1000, 'u'),
         "http://hub/\\n" + std::string(soul::peer_text::shown_bytes - 12, 'u') + "\"...1012 bytes\""},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.shown) {
            logger->clear();
            const boost::shared_ptr<TickerGroup> g = group("g");
            g->AddSubscribeUrl("http://hub/fine");
            g->AddSubscribeUrl(c.url);  // a later URL is refused as well
            // One bad URL refuses the whole list, so no subscription is made even for the fine URL
            // added first.
            BOOST_TEST(g->Subscribe() == false);
            BOOST_TEST(!g->subscribed());
            BOOST_TEST(client->subscriptions.empty());
            BOOST_TEST(
                logger->texts(20) ==
                    std::vector<std::string>{"Subscribe failed: Subscribe URL holds a control character: " + c.shown},
                boost::test_tools::per_element());
            // The manager's "Adding managed group" line never appears, because the refusal happens
            // before the manager is reached.
            BOOST_TEST(logger->texts(50).empty());
        }
    }

    // From a document: line ends inside the URL survive the trimming and are refused too.
    const boost::shared_ptr<TickerGroup> from_document =
        parsed("<group><subscribeurl>\n http://hub/a&#13;&#10;Host: evil \n</subscribeurl></group>");
    BOOST_TEST_REQUIRE(!from_document->subscribe_urls().empty());
    BOOST_TEST(from_document->subscribe_urls().front() == "http://hub/a\r\nHost: evil");
    BOOST_TEST(from_document->Subscribe() == false);
    BOOST_TEST(client->subscriptions.empty());

    // Blanks and non-ASCII bytes are no control characters.
    const boost::shared_ptr<TickerGroup> fine = group("fine");
    // Bytes from 0x80 up and the blank pass, so this URL subscribes.
    fine->AddSubscribeUrl("http://hub/a b/caf\xC3\xA9");
    BOOST_TEST(fine->Subscribe());
    BOOST_TEST(client->subscriptions.size() == 1u);
}

BOOST_FIXTURE_TEST_CASE(manager_refuses_an_empty_url_list, group_fixture) {
    // The manager throws std::invalid_argument on an empty URL list instead of subscribing with no
    // URLs.
    BOOST_CHECK_THROW(manager->AddManagedGroup(group(), std::list<std::string>()), std::invalid_argument);
    BOOST_TEST(client->subscriptions.empty());
}

BOOST_FIXTURE_TEST_CASE(unsubscribe_disconnects_once_and_lets_go_of_the_handle, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = group("g");
    g->AddSubscribeUrl("http://hub/x");
    BOOST_REQUIRE(g->Subscribe());
    const boost::weak_ptr<fake_connector> connector = client->subscriptions.at(0).connector;
    g->Unsubscribe();
    // A second Unsubscribe must not disconnect again.
    g->Unsubscribe();
    BOOST_TEST(connector.lock()->disconnects == 1);
    BOOST_TEST(!g->subscribed());
    client->subscriptions.clear();
    // Once the client's record is cleared the connector expires, which shows the group kept no
    // reference to it after Unsubscribe.
    BOOST_TEST(connector.expired());  // the group no longer holds it
}

BOOST_FIXTURE_TEST_CASE(a_second_subscribe_ends_the_first_subscription, group_fixture) {
    const boost::shared_ptr<TickerGroup> g = group("g");
    g->AddSubscribeUrl("http://hub/x");
    BOOST_REQUIRE(g->Subscribe());
    // Subscribing again disconnects the first connector and records a second one, which stays
    // connected.
    BOOST_REQUIRE(g->Subscribe());
    BOOST_REQUIRE_EQUAL(client->subscriptions.size(), 2u);
    BOOST_TEST(client->subscriptions[0].connector->disconnects == 1);
    BOOST_TEST(client->subscriptions[1].connector->disconnects == 0);
}

BOOST_FIXTURE_TEST_CASE(dropped_group_ends_its_subscription, group_fixture) {
    // The hub client keeps the subscriber (as a real client's connection does); dropping the
    // group without Unsubscribe must still free the group and disconnect its subscription.
    boost::shared_ptr<TickerGroup> g = group("g");
    g->AddSubscribeUrl("http://hub/x");
    BOOST_REQUIRE(g->Subscribe());
    client->deliver(0, "<GROUP id=\"G\"><L><SECURITY id=\"A\"/></L></GROUP>");
    BOOST_REQUIRE(manager->index()->Lookup("A") != nullptr);

    const boost::weak_ptr<TickerGroup> watch = g;
    // The group expires even though the client still holds its subscriber, so the subscriber does
    // not keep the group alive. Dropping the group disconnects the subscription and removes its
    // hub element from the index.
    g.reset();
    BOOST_TEST(watch.expired());
    BOOST_TEST(client->subscriptions.at(0).connector->disconnects == 1);
    BOOST_TEST(manager->index()->size() == 0u);

    // A message that still arrives for it changes nothing and does not fail.
    BOOST_CHECK_NO_THROW(client->deliver(0, "<GROUP id=\"G\"><L><SECURITY id=\"B\"/></L></GROUP>"));
    BOOST_TEST(manager->index()->size() == 0u);
}
