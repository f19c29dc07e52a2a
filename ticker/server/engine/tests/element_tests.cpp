/*
 * Tests TickerElement and the key index that sharedTickerElement keeps in an ElementHandler. The
 * element tests read documents with parse_element_xml or the reading constructor, write them with
 * ToXml and ToLogText, and compare results through helpers that turn each value into a printable
 * text. The round-trip tests also run the output through expat to check that it is well-formed.
 * Other tests check that copies change apart, and that the index follows SetIndex, assign and
 * destruction when two elements share a key.
 */
#include <boost/test/unit_test.hpp>

#include <iterator>
#include <list>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <expat.h>

#include "engine/element_handler.hpp"
#include "engine/shared_ticker_element.hpp"
#include "engine/ticker_element.hpp"

namespace {

// Values as comparable, printable texts "((label, attribute), text)".
typedef std::vector<std::string> value_list;

// Builds the form "((label, attribute), text)" so that value lists compare as plain strings and
// print readably under per_element; value("a", "control", "x") gives "((a, control), x)".
std::string value(std::string const& label, std::string const& attribute, std::string const& text) {
    return "((" + label + ", " + attribute + "), " + text + ")";
}

// Uses the same formatter as the expected lists, so an actual stored value and an expected one
// compare equal exactly when label, attribute and text all match.
std::string describe(element_value const& v) {
    return value(v.first.first, v.first.second, v.second);
}

// Builds a stored value directly, for tables that later feed it through AddValue.
element_value raw(std::string const& label, std::string const& attribute, std::string const& text) {
    return element_value(std::make_pair(label, attribute), text);
}

// Keeps the list's order, which the table relies on to check value order and repeated labels.
value_list values_of(TickerElement const& element) {
    value_list list;
    for (element_value const& v : element.values) list.push_back(describe(v));
    return list;
}

// Parses the whole text in one call marked final, so a document that breaks off counts as not
// well-formed; the parser is freed whichever way parsing ends.
bool well_formed(std::string const& document) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// One table row: the input document, the expected return of parse_element_xml, and the key,
// design, time to live, log message and values expected afterwards; -1 is what an element without
// a ttl reports.
struct document_case {
    const char* name;
    std::string document;
    bool well_formed;
    std::string key;
    std::string design;
    int time_to_live;
    std::string log_message;
    value_list values;
};

// Rows that fail still assert what was read. A document that breaks off keeps its design and first
// value but leaves the key empty. Only the encoding spelled "uft8single" is converted to single
// bytes; the row spelled "utf8single" expects the text unchanged.
std::vector<document_case> document_cases() {
    return {
        {"settings with spaces around them",
         "<element key=\"k\"><design>  d  </design><ttl> 7 </ttl>"
         "<value label=\"a\" attribute=\"control\">x</value></element>",
         true,
         "k",
         "d",
         7,
         "",
         {value("a", "control", "x")}},
        {"ttl that is not a number gives 0", "<element key=\"k\"><ttl>soon</ttl></element>", true, "k", "", 0, "", {}},
        {"ttl with trailing text keeps its number",
         "<element key=\"k\"><ttl>12x</ttl></element>",
         true,
         "k",
         "",
         12,
         "",
         {}},
        {"no ttl keeps no limit", "<element key=\"k\"/>", true, "k", "", -1, "", {}},
        {"base64 value with padding",
         "<element key=\"k\"><value label=\"t\" encoding=\"base64\">QUNNRQ==</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("t", "", "ACME")}},
        {"base64 value with line breaks, no padding",
         "<element key=\"k\"><value label=\"t\" encoding=\"base64\">QUNN\r\nRSBp\nbmM</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("t", "", "ACME inc")}},
        {"base64 value cut at a decoded NUL",
         "<element key=\"k\"><value label=\"t\" encoding=\"base64\">QUIAQ0Q=</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("t", "", "AB")}},
        {"single-byte value",
         "<element key=\"k\"><value label=\"t\" encoding=\"uft8single\">caf\xC3\xA9</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("t", "", "caf\xE9")}},
        {"other encodings leave the text as it is",
         "<element key=\"k\"><value label=\"t\" encoding=\"utf8single\">caf\xC3\xA9</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("t", "", "caf\xC3\xA9")}},
        {"a child element clears label and attribute",
         "<element key=\"k\"><value label=\"a\" attribute=\"text\">x<b/>y</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("", "", "y")}},
        {"logging is accepted and changes nothing",
         "<element key=\"k\"><logging>yes</logging></element>",
         true,
         "k",
         "",
         -1,
         "",
         {}},
        {"log_msg keeps its spaces",
         "<element key=\"k\"><log_msg>  Apple  </log_msg></element>",
         true,
         "k",
         "",
         -1,
         "  Apple  ",
         {}},
        {"entities are read",
         "<element key=\"a&amp;b\"><value label=\"l\">1 &lt; 2</value></element>",
         true,
         "a&b",
         "",
         -1,
         "",
         {value("l", "", "1 < 2")}},
        {"enclosing and unknown elements are passed over",
         "<ticker><element key=\"k\"><extra>zz</extra><design>d</design></element></ticker>",
         true,
         "k",
         "d",
         -1,
         "",
         {}},
        {"values keep their order and repeated labels",
         "<element key=\"k\"><value label=\"a\">1</value><value label=\"b\">2</value><value label=\"a\">3</value>"
         "</element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("a", "", "1"), value("b", "", "2"), value("a", "", "3")}},
        {"a value without label has empty label and attribute",
         "<element key=\"k\"><value label=\"a\" attribute=\"t\">1</value><value>2</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("a", "t", "1"), value("", "", "2")}},
        {"declared Latin-1 document is read as UTF-8 text",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><element key=\"k\"><value "
         "label=\"t\">caf\xE9</value></element>",
         true,
         "k",
         "",
         -1,
         "",
         {value("t", "", "caf\xC3\xA9")}},
        {"document breaking off keeps what was read but not the key",
         "<element key=\"k\"><design>d</design><value label=\"a\">x</value><value",
         false,
         "",
         "d",
         -1,
         "",
         {value("a", "", "x")}},
        {"mismatched tags", "<element key=\"k\"><design>d</ttl></element>", false, "", "", -1, "", {}},
        {"empty document", "", false, "", "", -1, "", {}},
        {"not XML", "key=k design=d", false, "", "", -1, "", {}},
    };
}

}  // namespace

// BOOST_TEST_CONTEXT puts the row's name on any failure, so one loop reports each document
// separately.
BOOST_AUTO_TEST_CASE(element_document_table) {
    for (document_case const& c : document_cases()) {
        BOOST_TEST_CONTEXT(c.name) {
            TickerElement element;
            // The return value follows well-formedness only; fields read before a break stay set
            // even when it returns false.
            BOOST_TEST(element.parse_element_xml(c.document) == c.well_formed);
            BOOST_TEST(element.GetIndex() == c.key);
            BOOST_TEST(element.GetDesign() == c.design);
            BOOST_TEST(element.get_time_to_live() == c.time_to_live);
            BOOST_TEST(element.GetLogMsg() == c.log_message);
            // per_element compares the lists item by item, so a mismatch reports which value
            // differs instead of only two unequal vectors.
            BOOST_TEST(values_of(element) == c.values, boost::test_tools::per_element());

            // The reading constructor gives the same element.
            TickerElement constructed(c.document);
            // The reading constructor returns nothing, so only its key and values are compared
            // with the row.
            BOOST_TEST(constructed.GetIndex() == c.key);
            BOOST_TEST(values_of(constructed) == c.values, boost::test_tools::per_element());
        }
    }
}

// Reading into a used element resets key, time to live and all four flags, but appends to the
// existing values and keeps design and log message when the document names neither.
BOOST_AUTO_TEST_CASE(reading_clears_flags_and_ttl_but_adds_to_values_and_keeps_design) {
    TickerElement element;
    element.SetIndex("old");
    element.SetDesign("kept");
    element.SetLogMsg("kept too");
    element.set_time_to_live(4);
    element.SetSkipPriorityElement("yes");
    element.SetPriorityElement(true);
    element.SetMainElement(true);
    element.is_karvex_added_element = true;
    element.AddValue("first", "text", "1");

    // The document has no key attribute, so the key becomes empty rather than staying "old".
    BOOST_TEST(element.parse_element_xml("<element><value label=\"second\">2</value></element>"));
    BOOST_TEST(element.GetIndex() == "");
    BOOST_TEST(element.GetDesign() == "kept");
    BOOST_TEST(element.GetLogMsg() == "kept too");
    BOOST_TEST(element.get_time_to_live() == -1);
    BOOST_TEST(!element.SkipPriorityElement());
    BOOST_TEST(!element.IsPriorityElement());
    BOOST_TEST(!element.IsMainElement());
    BOOST_TEST(!element.is_karvex_added_element);
    // The value from AddValue stays first and the parsed one follows it.
    const value_list expected = {value("first", "text", "1"), value("second", "", "2")};
    BOOST_TEST(values_of(element) == expected, boost::test_tools::per_element());
}

// Fixes the exact ToXml layout: two-space indent, design and ttl written even when empty or -1,
// one line per value, and a closing newline.
BOOST_AUTO_TEST_CASE(to_xml_golden_texts) {
    BOOST_TEST(TickerElement().ToXml() ==
               "<element key=\"\">\n"
               "  <design></design>\n"
               "  <ttl>-1</ttl>\n"
               "</element>\n");

    // Spaces around design and ttl are trimmed on reading, so the output shows "d" and "7".
    const TickerElement read(
        "<element key=\"k\"><design> d </design><ttl> 7 </ttl>"
        "<value label=\"a\" attribute=\"control\">x</value></element>");
    BOOST_TEST(read.ToXml() ==
               "<element key=\"k\">\n"
               "  <design>d</design>\n"
               "  <ttl>7</ttl>\n"
               "  <value label=\"a\" attribute=\"control\">x</value>\n"
               "</element>\n");

    // Decoded values are written decoded and without encoding; log message and flags are not written.
    TickerElement decoded(
        "<element key=\"k\"><log_msg>m</log_msg>"
        "<value label=\"t\" attribute=\"text\" encoding=\"base64\">QUNNRQ==</value></element>");
    // Setting a flag shows that flags do not reach the output, alongside the log message in the
    // document.
    decoded.SetPriorityElement(true);
    BOOST_TEST(decoded.ToXml() ==
               "<element key=\"k\">\n"
               "  <design></design>\n"
               "  <ttl>-1</ttl>\n"
               "  <value label=\"t\" attribute=\"text\">ACME</value>\n"
               "</element>\n");

    // Quotes in attribute values become &quot;, and &, < and > in texts become entities; the value
    // "1 < 2 & 3 > 2" is written as "1 &lt; 2 &amp; 3 &gt; 2".
    TickerElement markup;
    markup.SetIndex("a\"b");
    markup.SetDesign("x&y");
    markup.AddValue("l<", "t\"", "1 < 2 & 3 > 2");
    BOOST_TEST(markup.ToXml() ==
               "<element key=\"a&quot;b\">\n"
               "  <design>x&amp;y</design>\n"
               "  <ttl>-1</ttl>\n"
               "  <value label=\"l&lt;\" attribute=\"t&quot;\">1 &lt; 2 &amp; 3 &gt; 2</value>\n"
               "</element>\n");
}

// Each case is built with setters, written, checked with expat, read back and compared field by
// field. The cases cover markup characters, tabs, CR and LF inside texts and labels, multi-byte
// UTF-8, empty strings and "]]>".
BOOST_AUTO_TEST_CASE(to_xml_reads_back_as_the_same_element) {
    struct {
        const char* name;
        std::string key;
        std::string design;
        int time_to_live;
        std::vector<element_value> values;
    } const cases[] = {
        {"plain", "k1", "quote", 3, {raw("name", "text", "ACME"), raw("price", "text", "12.5")}},
        {"markup everywhere", "<&>\"'", "d<&>\"'", -1, {raw("<l>", "\"a\"", "</value><value>&amp;")}},
        {"white space inside texts",
         "k",
         "d",
         0,
         {raw("l", "a\tb", "  two\nlines\r\nand tab\t  "), raw("l\n", "x\ry", "\r")}},
        {"non-ASCII text", "cl\xC3\xA9", "d", 1, {raw("\xE2\x82\xAC", "text", "\xF0\x9F\x98\x80")}},
        {"empty texts", "k", "", -1, {raw("", "", "")}},
        {"CDATA end in a text", "k", "d", -1, {raw("l", "a", "]]>")}},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            TickerElement element;
            element.SetIndex(c.key);
            element.SetDesign(c.design);
            element.set_time_to_live(c.time_to_live);
            for (element_value const& v : c.values) element.AddValue(v.first.first, v.first.second, v.second);

            // The written text is kept so that the same bytes are both checked for well-formedness
            // and read back.
            const std::string xml = element.ToXml();
            BOOST_TEST(well_formed(xml));
            TickerElement read;
            // The key must come back exactly, including the "<&>\"'" case, which only works if
            // attribute escaping and entity reading agree.
            BOOST_TEST(read.parse_element_xml(xml));
            BOOST_TEST(read.GetIndex() == c.key);
            BOOST_TEST(read.GetDesign() == c.design);
            BOOST_TEST(read.get_time_to_live() == c.time_to_live);
            value_list expected;
            for (element_value const& v : c.values) expected.push_back(describe(v));
            BOOST_TEST(values_of(read) == expected, boost::test_tools::per_element());
        }
    }
}

BOOST_AUTO_TEST_CASE(to_xml_is_well_formed_for_any_stored_bytes) {
    // Single-byte values (from "uft8single") and control characters are no valid XML as they
    // stand; the document stays well-formed and a single-byte value reads back as its character.
    TickerElement element(
        "<element key=\"k\"><value label=\"t\" encoding=\"uft8single\">caf\xC3\xA9 \xE2\x82\xAC</value>"
        "<value label=\"b\" encoding=\"base64\">AQIDBAU=</value></element>");
    // Reading with "uft8single" leaves single bytes in the stored value, which are not UTF-8 as
    // they stand.
    BOOST_TEST(element.values.front().second == "caf\xE9 \x80");
    const std::string xml = element.ToXml();
    BOOST_TEST(well_formed(xml));
    const TickerElement read(xml);
    // Written and read back, the single-byte value is expected in its multi-byte UTF-8 form again.
    BOOST_TEST(read.values.front().second == "caf\xC3\xA9 \xE2\x82\xAC");
    // The base64 value's five bytes are expected back as five identical three-byte sequences, so
    // the written document replaces bytes XML cannot hold instead of dropping them.
    BOOST_TEST(read.values.back().second == "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// ToLogText writes "design: label.attribute=text" for each value, then two spaces and "(key: log
// message)"; the first case gives the full form.
BOOST_AUTO_TEST_CASE(log_text_golden_texts) {
    TickerElement element;
    element.SetIndex("k1");
    element.SetDesign("quote");
    element.SetLogMsg("Apple");
    element.AddValue("name", "text", "ACME");
    element.AddValue("price", "text", "12.5");
    BOOST_TEST(element.ToLogText() == "quote: name.text=ACME price.text=12.5  (k1: Apple)");

    TickerElement bare;
    bare.SetIndex("k");
    // Without design, values or log message the separators remain, giving ":  (k: )".
    BOOST_TEST(bare.ToLogText() == ":  (k: )");

    TickerElement keyless;
    keyless.SetDesign("quote");
    keyless.AddValue("name", "text", "ACME");
    // An element without a key yields an empty log text even when design and values are set.
    BOOST_TEST(keyless.ToLogText() == "");
}

// SetValue changes only the first value with the given label, attribute included, and leaves later
// values with that label; an unknown label is appended at the end.
BOOST_AUTO_TEST_CASE(set_value_and_add_value) {
    TickerElement element;
    element.AddValue("a", "text", "1");
    element.AddValue("b", "text", "2");
    element.AddValue("a", "text", "3");

    element.SetValue("a", "control", "changed");
    value_list expected = {value("a", "control", "changed"), value("b", "text", "2"), value("a", "text", "3")};
    BOOST_TEST(values_of(element) == expected, boost::test_tools::per_element());

    element.SetValue("c", "control", "new");
    expected.push_back(value("c", "control", "new"));
    BOOST_TEST(values_of(element) == expected, boost::test_tools::per_element());
}

// Only the exact text "yes" sets the skip flag; "Yes" clears it.
BOOST_AUTO_TEST_CASE(flags_and_copies) {
    TickerElement element;
    element.SetSkipPriorityElement("yes");
    BOOST_TEST(element.SkipPriorityElement());
    element.SetSkipPriorityElement("Yes");
    BOOST_TEST(!element.SkipPriorityElement());
    element.SetSkipPriorityElement("yes");

    // The parse state is copied along: the copy's AddValue(text) takes the last value's label.
    element.parse_element_xml("<element key=\"k\"><value label=\"lab\" attribute=\"att\">v</value></element>");
    element.SetPriorityElement(true);
    element.is_karvex_added_element = true;
    element.SetMainElement(true);
    // The copy constructor carries the key and all three flags.
    TickerElement copy(element);
    BOOST_TEST(copy.GetIndex() == "k");
    BOOST_TEST(copy.IsPriorityElement());
    BOOST_TEST(copy.is_karvex_added_element);
    BOOST_TEST(copy.IsMainElement());
    // AddValue with text alone takes the label and attribute of the last value read by the
    // original's parse, here "lab" and "att".
    copy.AddValue("w");
    BOOST_TEST(describe(copy.values.back()) == value("lab", "att", "w"));

    TickerElement assigned;
    // Copy assignment gives the same value list as the copy it came from.
    assigned = copy;
    BOOST_TEST(values_of(assigned) == values_of(copy), boost::test_tools::per_element());
}

// A copy shares its texts with the original until one side changes them and holds a list of
// values of its own: every change, made to either side, leaves the other as it was, the parse
// state included.
BOOST_AUTO_TEST_CASE(copies_change_apart) {
    // Captureless lambdas convert to plain function pointers. The table covers the setters,
    // parsing, whole assignment and direct edits of the public values list.
    const struct {
        const char* name;
        void (*change)(TickerElement&);
    } changes[] = {
        {"AddValue", [](TickerElement& e) { e.AddValue("extra", "text", "new"); }},
        {"AddValue of the parse state", [](TickerElement& e) { e.AddValue("more"); }},
        {"SetValue in place", [](TickerElement& e) { e.SetValue("price", "control", "99"); }},
        {"SetDesign", [](TickerElement& e) { e.SetDesign("other"); }},
        {"SetDesign empty", [](TickerElement& e) { e.SetDesign(""); }},
        {"SetLogMsg", [](TickerElement& e) { e.SetLogMsg("changed"); }},
        {"SetIndex", [](TickerElement& e) { e.SetIndex("renamed"); }},
        {"set_time_to_live", [](TickerElement& e) { e.set_time_to_live(1); }},
        {"parse_element_xml",
         [](TickerElement& e) {
             e.parse_element_xml(
                 "<element key=\"p\"><design>pd</design><log_msg>pl</log_msg>"
                 "<value label=\"lab2\" attribute=\"att2\">w</value></element>");
         }},
        {"assigned a new element", [](TickerElement& e) { e = TickerElement(); }},
        {"a value changed through the list", [](TickerElement& e) { e.values.front().second = "changed"; }},
        {"a value appended to the list",
         [](TickerElement& e) {
             e.values.push_back({{"extra", "text"}, "new"});
         }},
        {"a value inserted into the list",
         [](TickerElement& e) {
             e.values.insert(e.values.begin(), {{"first", "text"}, "new"});
         }},
        {"a value erased from the list", [](TickerElement& e) { e.values.erase(e.values.begin()); }},
        {"an attribute changed through an iterator",
         [](TickerElement& e) {
             // std::next reaches the second value, "price", whose attribute is then changed in
             // place through the iterator.
             const std::list<element_value>::iterator price = std::next(e.values.begin());
             price->first.second = "control";
         }},
        {"the list cleared", [](TickerElement& e) { e.values.clear(); }},
    };
    // Everything an element shows, the label and attribute a text-only value would take included.
    const auto state = [](TickerElement const& element) {
        // The probe is a copy, so its AddValue never touches the element itself; it exposes the
        // label and attribute a text-only value would take, which ToXml alone does not show.
        TickerElement probe(element);
        probe.AddValue("probe");
        // The log message and the value count are added because ToXml leaves out the one and does
        // not show the other directly.
        return probe.ToXml() + "log:" + element.GetLogMsg() + " values:" + std::to_string(element.values.size());
    };
    for (const auto& change : changes) {
        // Each change runs once on the copy and once on the original, since sharing must break
        // whichever side is written first.
        for (const bool change_the_copy : {false, true}) {
            BOOST_TEST_CONTEXT(change.name << (change_the_copy ? ", made to the copy" : ", made to the original")) {
                // The document sets design, ttl, log message and two values, so each change in the
                // table alters some part that state shows.
                TickerElement original(
                    "<element key=\"k\"><design>d</design><ttl>5</ttl><log_msg>l</log_msg>"
                    "<value label=\"name\" attribute=\"text\">a long company name, longer than a short text</value>"
                    "<value label=\"price\" attribute=\"text\">1</value></element>");
                TickerElement copy(original);
                TickerElement& changed = change_the_copy ? copy : original;
                TickerElement& kept = change_the_copy ? original : copy;
                // Both sides are recorded before the change, after the copy has been made.
                const std::string before = state(kept);
                const std::string changed_before = state(changed);
                change.change(changed);
                BOOST_TEST(state(kept) == before);
                // The changed side must differ too, so a change that did nothing cannot pass the
                // test.
                BOOST_TEST(state(changed) != changed_before);
            }
        }
    }
}

// The index registers a key on SetIndex and moves the entry when the key changes; the first
// element holding a key keeps it.
BOOST_AUTO_TEST_CASE(key_index_follows_set_index) {
    const boost::shared_ptr<ElementHandler> index = boost::make_shared<ElementHandler>();
    const boost::shared_ptr<sharedTickerElement> first = boost::make_shared<sharedTickerElement>(index);
    // An element made with the index but no key is not registered.
    BOOST_TEST(index->size() == 0u);  // made without a key: not registered

    first->SetIndex("a");
    BOOST_TEST(index->Lookup("a") == first.get());
    first->SetIndex("b");
    // Changing the key removes the old entry rather than leaving it pointing at the element.
    BOOST_TEST(index->Lookup("a") == nullptr);
    BOOST_TEST(index->Lookup("b") == first.get());
    BOOST_TEST(index->size() == 1u);

    // A second element given key b does not replace the first in the index.
    boost::shared_ptr<sharedTickerElement> second = boost::make_shared<sharedTickerElement>(index);
    second->SetIndex("b");
    // A second SetIndex with an occupied key leaves the index pointing at the first element.
    BOOST_TEST(index->Lookup("b") == first.get());
    BOOST_TEST(!second->is_registered());

    // Destroying the element that is not indexed leaves the entry of the one that is.
    second.reset();
    // Destroying the unregistered element must not erase the entry it shares a key with.
    BOOST_TEST(index->Lookup("b") == first.get());

    // The empty key is never stored or found.
    first->SetIndex("");
    // Setting the empty key removes the element's entry.
    BOOST_TEST(index->size() == 0u);
    // Registering under the empty key directly is ignored as well.
    index->Register(first.get(), "");
    BOOST_TEST(index->Lookup("") == nullptr);
    BOOST_TEST(index->size() == 0u);

    // After leaving the index, setting a key registers the element again.
    first->SetIndex("b");
    BOOST_TEST(index->Lookup("b") == first.get());
}

BOOST_AUTO_TEST_CASE(destroying_an_element_removes_only_its_own_entry) {
    const boost::shared_ptr<ElementHandler> index = boost::make_shared<ElementHandler>();
    {
        // The element lives only inside this block; leaving the block destroys it and must remove
        // its entry.
        const boost::shared_ptr<sharedTickerElement> indexed = boost::make_shared<sharedTickerElement>(index);
        indexed->SetIndex("b");
    }
    BOOST_TEST(index->Lookup("b") == nullptr);
    BOOST_TEST(index->size() == 0u);
}

BOOST_AUTO_TEST_CASE(key_clash_with_a_standard_element_keeps_the_hub_element_indexed) {
    // A hub element holds the key K; a standard element with the same key (made from a source
    // element, so not indexed) comes and goes, as an operator's put and delete do. The hub
    // element must stay reachable for updates, through any number of such clashes and through
    // the replacement of hub elements by a later GROUP message.
    const boost::shared_ptr<ElementHandler> index = boost::make_shared<ElementHandler>();
    // The hub flag is set to match the scenario; registration itself comes from SetIndex.
    boost::shared_ptr<sharedTickerElement> hub = boost::make_shared<sharedTickerElement>(index);
    hub->SetIndex("K");
    hub->is_karvex_added_element = true;

    for (int round = 0; round < 3; ++round) {
        TickerElement source;
        source.SetIndex("K");
        source.SetDesign("standard");
        {
            // An element constructed from a source element takes its content, key included, but is
            // not registered.
            const boost::shared_ptr<sharedTickerElement> standard =
                boost::make_shared<sharedTickerElement>(index, source);
            BOOST_TEST(!standard->is_registered());
            BOOST_TEST(index->Lookup("K") == hub.get());
        }
        // After the standard element is destroyed, the entry still points at the hub, in each of
        // the three rounds.
        BOOST_TEST(index->Lookup("K") == hub.get());
    }

    // A later hub element under the same key takes over only once the old one is gone.
    boost::shared_ptr<sharedTickerElement> replacement = boost::make_shared<sharedTickerElement>(index);
    // While the old hub element lives, the replacement's SetIndex does not take the key.
    replacement->SetIndex("K");
    BOOST_TEST(index->Lookup("K") == hub.get());
    hub.reset();
    // Destroying the hub removes the entry and does not hand it to the replacement.
    BOOST_TEST(index->Lookup("K") == nullptr);
    // Setting the same key again is what registers the replacement.
    replacement->SetIndex("K");
    BOOST_TEST(index->Lookup("K") == replacement.get());
}

// assign copies content into the existing object, so the pointer held in the index stays valid.
BOOST_AUTO_TEST_CASE(assigning_content_keeps_identity_and_index_entry) {
    const boost::shared_ptr<ElementHandler> index = boost::make_shared<ElementHandler>();
    const boost::shared_ptr<sharedTickerElement> hub = boost::make_shared<sharedTickerElement>(index);
    hub->SetIndex("K");

    TickerElement content;
    content.SetIndex("K");
    content.SetDesign("new design");
    content.AddValue("price", "text", "1");
    hub->assign(content);
    BOOST_TEST(hub->GetDesign() == "new design");
    BOOST_TEST(index->Lookup("K") == hub.get());

    // A changed key moves the entry, so the element never leaves a stale entry behind.
    content.SetIndex("L");
    // When the assigned key differs, the entry moves from K to L.
    hub->assign(content);
    BOOST_TEST(index->Lookup("K") == nullptr);
    BOOST_TEST(index->Lookup("L") == hub.get());

    // An element that is not indexed stays out of the index.
    const boost::shared_ptr<sharedTickerElement> standard = boost::make_shared<sharedTickerElement>(index, content);
    content.SetIndex("M");
    // assign into an element made from a source element changes its key but does not register it.
    standard->assign(content);
    BOOST_TEST(standard->GetIndex() == "M");
    BOOST_TEST(index->Lookup("M") == nullptr);
}

// With a null handler, SetIndex still sets the key and no registration takes place.
BOOST_AUTO_TEST_CASE(shared_element_without_index) {
    const boost::shared_ptr<sharedTickerElement> element =
        boost::make_shared<sharedTickerElement>(boost::shared_ptr<ElementHandler>());
    element->SetIndex("k");
    BOOST_TEST(element->GetIndex() == "k");
    BOOST_TEST(!element->is_registered());
}
