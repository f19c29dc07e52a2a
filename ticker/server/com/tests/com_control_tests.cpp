/*
 * Tests the IDispatch surface of ticker_control against a scripted ticker whose recorded calls and
 * answers the cases control. control_fixture builds one control object over a fresh scripted
 * ticker. A case calls a method by DISPID, late-bound through IDispatch or early-bound through the
 * type-library table. It then compares the HRESULT, the result as shown() writes it, the ticker's
 * recorded calls and the lines the recording logger collected. Array arguments with malformed
 * descriptors run in a forked child bounded to five seconds, so a call that ends its process or
 * never returns becomes a text the case compares.
 */
#include <boost/test/unit_test.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/captured_stream.hpp"
#include "com/bstr_text.hpp"
#include "com/ticker_control.hpp"
#include "com_test_support.hpp"
#include "scripted_ticker.hpp"

namespace {

// One control object over one scripted ticker.
struct control_fixture : process_wiring {
    // Tests that reset this pointer drop the fixture's owner of the ticker, and the control object
    // then answers as for a ticker that is gone.
    boost::shared_ptr<scripted_ticker> ticker = boost::make_shared<scripted_ticker>();
    // CreateInstance hands back an object with no reference yet; the AddRef in the constructor
    // gives it one, and the destructor's Release ends it.
    CComObject<ticker_control>* object = nullptr;
    // Filled by QueryInterface, which adds a reference of its own; the destructor releases it
    // before the object's creation reference.
    IDispatch* dispatch = nullptr;

    control_fixture() {
        // BOOST_REQUIRE ends the case at once when the object cannot be made, so no later line
        // goes through a null object.
        BOOST_REQUIRE(CComObject<ticker_control>::CreateInstance(&object) == S_OK);
        object->AddRef();
        // The name "news", the wiring object from process_wiring and the scripted ticker; the rows
        // expect calls to reach this ticker and lines to reach the wiring object's recording
        // logger.
        object->Initialize("news", core, ticker);
        // Late- and early-bound calls go through this pointer; tests that call a method directly
        // use object instead.
        BOOST_REQUIRE(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) == S_OK);
    }
    ~control_fixture() {
        // The interface reference goes first and the creation reference last, so the object is
        // destroyed by this final Release.
        dispatch->Release();
        object->Release();
    }
};

// One row of the table run by every_method_early_and_late_bound; its name becomes the test
// context, with the binding added.
struct control_case {
    const char* name;
    // The DISPID in the table of quellmar_control3_interface: the late-bound call passes the
    // number, the early-bound call looks the method up by it.
    DISPID id;
    std::function<std::vector<VARIANT>()> arguments;  // declaration order
    // Scripts the ticker before the call; nullptr leaves it as made, and those rows expect the
    // ticker's answer to come back as long 1.
    std::function<void(scripted_ticker&)> setup;
    // The HRESULT expected from the late-bound call, and from the early-bound one whenever that
    // call is made.
    HRESULT expected;
    // The result in the form shown() gives in these rows: "long N", "text:" with units outside
    // ASCII as <U+XXXX>, "null" for a null text, "none" for an empty VARIANT, "array@lower[...]"
    // for texts.
    std::string result;
    // The ticker's visible calls in order, each with its arguments joined by "|"; empty when the
    // control object stopped the call before the ticker.
    std::vector<std::string> calls;
};

// The maker for methods that take no arguments.
std::vector<VARIANT> none() {
    return {};
}

// A one-element fixture with key "k1", design "crawl" and the given time to live; the GetElement
// and GetNextElement rows expect exactly these three in the XML.
TickerElement element_with_ttl(int ttl) {
    TickerElement element;
    element.SetIndex("k1");
    element.SetDesign("crawl");
    element.set_time_to_live(ttl);
    return element;
}

const std::string element_xml = "<element key=\"k1\">\n  <design>crawl</design>\n  <ttl>-1</ttl>\n</element>\n";

// Each row holds makers, not VARIANTs, so every run of a row, late- and early-bound, gets
// arguments of its own that the loop frees with clear_all.
std::vector<control_case> control_cases() {
    // Returns a setup that gives the ticker these group names; the list is copied into the closure
    // so it outlives this call.
    auto given_groups = [](std::list<std::string> names) {
        return [names](scripted_ticker& t) { t.group_names = names; };
    };
    // Makes the ticker answer false, for rows that check the refusal reaches the result as long 0
    // while the call is still recorded.
    auto refusing = [](scripted_ticker& t) { t.answer = false; };
    // Passes a maker through unchanged as a std::function, the type of the row's arguments field.
    auto args = [](std::function<std::vector<VARIANT>()> make) { return make; };
    return {
        {"ListGroups of two", 1, none, given_groups({"a", "b"}), S_OK, "text:\"a\" \"b\" ", {"ListGroups()"}},
        {"ListGroups of none", 1, none, nullptr, S_OK, "text:", {"ListGroups()"}},
        {"ListGroups of UTF-8 bytes",
         1,
         none,
         given_groups({"\xC3\xA9"}),
         S_OK,
         "text:\"<U+00E9>\" ",
         {"ListGroups()"}},
        {"ListGroups of a byte that is no UTF-8",
         1,
         none,
         given_groups({"\xE9t\xE9"}),
         S_OK,
         "text:\"<U+00E9>t<U+00E9>\" ",
         {"ListGroups()"}},
        {"DeleteGroup",
         2,
         args([] { return std::vector<VARIANT>{text_arg("g")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"DeleteGroup(g)"}},
        {"DeleteGroup of a null name",
         2,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         refusing,
         S_OK,
         "long 0",
         {"DeleteGroup()"}},
        {"AddGroupAfterCurrent",
         3,
         args([] { return std::vector<VARIANT>{text_arg("<group/>")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupAfterCurrent(<group/>)"}},
        {"AddGroupAfterCurrent of null",
         3,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"AddGroupAfterCurrent after a byte-order mark is UTF-8",
         3,
         args([] {
             // The leading U+FEFF is dropped and the rest reaches the ticker as UTF-8: '<', U+20AC
             // as the three bytes E2 82 AC, then "/>".
             return std::vector<VARIANT>{text_arg(units({0xFEFF, '<', 0x20AC, '/', '>'}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupAfterCurrent(<\\xE2\\x82\\xAC/>)"}},
        {"AddGroupBeforeCurrent",
         4,
         args([] { return std::vector<VARIANT>{text_arg("<g/>")}; }),
         refusing,
         S_OK,
         "long 0",
         {"AddGroupBeforeCurrent(<g/>)"}},
        {"AddGroupSuperseedCurrent of null",
         5,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"AddGroupAfterGroup",
         6,
         args([] {
             // The group to follow and the document, recorded as "a|<g/>".
             return std::vector<VARIANT>{text_arg("a"), text_arg("<g/>")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupAfterGroup(a|<g/>)"}},
        {"AddGroupAfterGroup without a document",
         6,
         args([] {
             // A null document stops the call before the ticker: result 0, nothing recorded, and a
             // level-30 "no XML data." line as log_lines_of_the_methods shows.
             return std::vector<VARIANT>{text_arg("a"), null_text()};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"GetGroup",
         7,
         args([] { return std::vector<VARIANT>{text_arg("g")}; }),
         nullptr,
         S_OK,
         "text:<element key='k'/><U+000A>",
         {"GetGroup(g)"}},
        {"GetGroup of an unknown group",
         7,
         args([] { return std::vector<VARIANT>{text_arg("g")}; }),
         refusing,
         S_OK,
         "null",
         {"GetGroup(g)"}},
        {"GetGroup of a null name",
         7,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "null",
         {}},
        {"PutElement with a byte-order mark is UTF-16 big-endian",
         8,
         args([] {
             // With a leading U+FEFF the document goes as UTF-16 big-endian with the mark kept: FE
             // FF, 00 '<', then 0x20AC as 0x20 (shown as a space) and 0xAC.
             return std::vector<VARIANT>{text_arg("g"), text_arg(units({0xFEFF, '<', 0x20AC}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"PutElement(g|\\xFE\\xFF\\x00< \\xAC)"}},
        {"PutElement with a widened UTF-8 mark restores the bytes",
         8,
         args([] {
             // Units EF, BB, BF are a UTF-8 mark widened one byte per unit; with every unit below
             // U+0100 the document is narrowed back to those same bytes.
             return std::vector<VARIANT>{text_arg("g"), text_arg(units({0xEF, 0xBB, 0xBF, '<', 0xE9}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"PutElement(g|\\xEF\\xBB\\xBF<\\xE9)"}},
        {"PutElement with a UTF-8 mark and a wide unit",
         8,
         args([] {
             // The unit U+0100 cannot be narrowed to one byte, so all four units go as UTF-16
             // big-endian, two bytes each, with no FE FF put in front.
             return std::vector<VARIANT>{text_arg("g"), text_arg(units({0xEF, 0xBB, 0xBF, 0x100}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"PutElement(g|\\x00\\xEF\\x00\\xBB\\x00\\xBF\\x01\\x00)"}},
        {"PutElement of a null group",
         8,
         args([] {
             // A null group stops PutElement before the ticker: result 0, nothing recorded.
             return std::vector<VARIANT>{null_text(), text_arg("<e/>")};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"UpdateElement of null data",
         9,
         args([] {
             // Null data stops UpdateElement the same way.
             return std::vector<VARIANT>{text_arg("g"), null_text()};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"DeleteElement",
         10,
         args([] {
             // Group, then key; result 1 since the unscripted ticker answers true.
             return std::vector<VARIANT>{text_arg("g"), text_arg("k")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"DeleteElement(g|k)"}},
        {"GetElement",
         11,
         args([] {
             // The element comes back as its XML with a newline after each line, each shown as
             // <U+000A>; the time to live -1 appears in <ttl>.
             return std::vector<VARIANT>{text_arg("g"), text_arg("k1")};
         }),
         [](scripted_ticker& t) { t.next_element = element_with_ttl(-1); },
         S_OK,
         "text:<element key=\"k1\"><U+000A>  <design>crawl</design><U+000A>  <ttl>-1</ttl><U+000A></element><U+000A>",
         {"GetElement(g|k1)"}},
        {"GetElement not found",
         11,
         args([] {
             // A refused lookup gives an empty text, where GetGroup of an unknown group gives a
             // null one.
             return std::vector<VARIANT>{text_arg("g"), text_arg("k")};
         }),
         refusing,
         S_OK,
         "text:",
         {"GetElement(g|k)"}},
        {"GetElement of a null key",
         11,
         args([] {
             // A null key stops GetElement before the ticker and leaves the result a null text.
             return std::vector<VARIANT>{text_arg("g"), null_text()};
         }),
         nullptr,
         S_OK,
         "null",
         {}},
        {"ClearAll flushes too", 12, none, refusing, S_OK, "long 1", {"ClearAll()", "Flush()"}},
        {"GetNextElement",
         13,
         none,
         [](scripted_ticker& t) {
             // Scripts one pending element; the next row, without it, gets an empty text.
             t.has_next_element = true;
             // The result is the element's XML followed by "TTL: " and its time to live, here -1.
             t.next_element = element_with_ttl(-1);
         },
         S_OK,
         "text:<element key=\"k1\"><U+000A>  <design>crawl</design><U+000A>  "
         "<ttl>-1</ttl><U+000A></element><U+000A>TTL: -1",
         {"GetNextElement()"}},
        {"GetNextElement of nothing", 13, none, nullptr, S_OK, "text:", {"GetNextElement()"}},
        {"GetCurrentGroupName widens each byte",
         14,
         none,
         [](scripted_ticker& t) { t.current_group = "\xC3\xA9"; },
         S_OK,
         "text:<U+00C3><U+00A9>",
         {"GetCurrentGroupName()"}},
        {"ClearGroup",
         15,
         args([] { return std::vector<VARIANT>{text_arg("g")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"ClearGroup(g)"}},
        {"ClearGroup of a null name",
         15,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_FALSE,
         "long 0",
         {}},
        {"ClearAllAndAddGroup",
         16,
         args([] { return std::vector<VARIANT>{text_arg("<g/>")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"ClearAll()", "AddGroupAfterCurrent(<g/>)"}},
        {"ClearAllAndAddGroup of null clears all the same",
         16,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "long 0",
         {"ClearAll()"}},
        {"DeleteGroupWhenInactive",
         17,
         args([] { return std::vector<VARIANT>{text_arg("g")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"MarkGroupForDeletion(g)"}},
        {"DeleteGroupWhenInactive of null",
         17,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"StartNuvCommunication does nothing",
         18,
         args([] { return std::vector<VARIANT>{text_arg("news")}; }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"AddIndependentGroup",
         19,
         args([] { return std::vector<VARIANT>{text_arg("<g/>")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"AddIndependentGroup(<g/>)"}},
        {"GetGroupNames of none", 20, none, nullptr, S_OK, "array@0[]", {"ListGroups()"}},
        {"GetGroupNames widens each byte",
         20,
         none,
         given_groups({"a", "\xC3\xA9"}),
         S_OK,
         "array@0[a|<U+00C3><U+00A9>]",
         {"ListGroups()"}},
        {"MoveGroup",
         21,
         args([] {
             // Two names, recorded in argument order.
             return std::vector<VARIANT>{text_arg("a"), text_arg("b")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"MoveGroup(a|b)"}},
        {"AddGroupFromText",
         22,
         args([] {
             // Ten arguments with the eighth a number; the recorded call lists all ten, the number
             // in decimal.
             return std::vector<VARIANT>{text_arg("a"),  text_arg("g"),  text_arg("x y"), text_arg("td"),
                                         text_arg("sd"), text_arg("ed"), text_arg("tp"),  number_arg(3),
                                         text_arg("lm"), text_arg("oe")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupFromText(a|g|x y|td|sd|ed|tp|3|lm|oe)"}},
        {"AddIndGroupFromText",
         23,
         args([] {
             // The first argument is a number here and the tenth a null text, which reaches the
             // ticker as empty instead of stopping the call.
             return std::vector<VARIANT>{number_arg(5),  text_arg("g"),  text_arg("x"), text_arg("d"),  text_arg("sd"),
                                         text_arg("ed"), text_arg("tp"), number_arg(2), text_arg("lm"), null_text()};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddIndGroupFromText(5|g|x|d|sd|ed|tp|2|lm|)"}},
        {"SetNextGroup of a text below U+0100 as single bytes",
         24,
         args([] { return std::vector<VARIANT>{text_arg("caf\xC3\xA9")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"SetNextGroup(caf\\xE9)"}},
        {"SetNextGroup of a text from U+0100 on as UTF-8",
         24,
         args([] { return std::vector<VARIANT>{text_arg("\xC3\xA9\xE2\x82\xAC")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"SetNextGroup(\\xC3\\xA9\\xE2\\x82\\xAC)"}},
        {"AddFlipGroupFromText",
         25,
         args([] {
             // Nine arguments with the number seventh.
             return std::vector<VARIANT>{text_arg("a"),  text_arg("g"), text_arg("x"),  text_arg("d"),  text_arg("tp"),
                                         text_arg("lm"), number_arg(7), text_arg("in"), text_arg("out")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddFlipGroupFromText(a|g|x|d|tp|lm|7|in|out)"}},
        {"AddIndFlipGroupFromText",
         26,
         args([] {
             // The refusal still records the call and turns into long 0.
             return std::vector<VARIANT>{number_arg(4),  text_arg("g"), text_arg("x"),  text_arg("d"),  text_arg("tp"),
                                         text_arg("lm"), number_arg(7), text_arg("in"), text_arg("out")};
         }),
         refusing,
         S_OK,
         "long 0",
         {"AddIndFlipGroupFromText(4|g|x|d|tp|lm|7|in|out)"}},
        {"RunOnce",
         27,
         args([] {
             // Eight arguments with the number sixth.
             return std::vector<VARIANT>{text_arg("x"),  text_arg("d"), text_arg("sd"), text_arg("ed"),
                                         text_arg("tp"), number_arg(1), text_arg("lm"), text_arg("oe")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"RunOnce(x|d|sd|ed|tp|1|lm|oe)"}},
        {"Flush takes nothing and gives nothing", 28, none, nullptr, S_OK, "none", {"Flush()"}},
        {"SetIcons: a later tag wins in both maps",
         29,
         args([] {
             // Tags a, b, a pair by index with d1, d2, d3 and c1, c2, c3; the second "a"
             // overwrites the first, giving a=d3, b=d2 and a=c3, b=c2.
             return std::vector<VARIANT>{text_array({"a", "b", "a"}), text_array({"d1", "d2", "d3"}),
                                         text_array({"c1", "c2", "c3"})};
         }),
         nullptr,
         S_OK,
         "none",
         {"SetIcons(a=d3,b=d2|a=c3,b=c2)"}},
        {"SetIcons with bounds that differ",
         29,
         args([] {
             // Commands hold one element against two tags and two designs: E_INVALIDARG and no
             // call.
             return std::vector<VARIANT>{text_array({"a", "b"}), text_array({"d1", "d2"}), text_array({"c1"})};
         }),
         nullptr,
         E_INVALIDARG,
         "none",
         {}},
        {"SetIcons with no tags",
         29,
         args([] {
             // Empty tags are taken with a design of one element; both maps come out empty,
             // recorded as "SetIcons(|)".
             return std::vector<VARIANT>{text_array({}), text_array({"d"}), text_array({})};
         }),
         nullptr,
         S_OK,
         "none",
         {"SetIcons(|)"}},
        {"SetDesigns",
         30,
         args([] {
             // text_array's second argument is the lower bound: both arrays run 1..2, so the
             // bounds agree.
             return std::vector<VARIANT>{text_array({"a", "b"}, 1), text_array({"x", "y"}, 1)};
         }),
         nullptr,
         S_OK,
         "none",
         {"SetDesigns(a=x,b=y)"}},
        {"SetDesigns with no tags and any designs",
         30,
         args([] {
             // Empty tags are taken whatever the designs hold: 0..1 against no tags gives an empty
             // map, not E_INVALIDARG.
             return std::vector<VARIANT>{text_array({}), text_array({"x", "y"})};
         }),
         nullptr,
         S_OK,
         "none",
         {"SetDesigns()"}},
        {"SetDesigns with bounds 0..2 against 0..1",
         30,
         args([] {
             // Bounds 0..2 against 0..1 differ; the refusal's message goes to the error stream,
             // which the run's captured_stream collects.
             return std::vector<VARIANT>{text_array({"a", "b", "c"}), text_array({"x", "y"})};
         }),
         nullptr,
         E_INVALIDARG,
         "none",
         {}},
        {"SetDesigns with a text for tags",
         30,
         args([] {
             // A text where an array is declared ends in DISP_E_TYPEMISMATCH with no call.
             return std::vector<VARIANT>{text_arg("a"), text_array({"x"})};
         }),
         nullptr,
         DISP_E_TYPEMISMATCH,
         "none",
         {}},
        {"SetDesigns with a null array",
         30,
         args([] {
             VARIANT empty_array;
             VariantInit(&empty_array);
             // A VARIANT typed as an array of texts but given no array; the call refuses it with
             // E_INVALIDARG.
             empty_array.vt = VT_ARRAY | VT_BSTR;
             return std::vector<VARIANT>{empty_array, text_array({"x"})};
         }),
         nullptr,
         E_INVALIDARG,
         "none",
         {}},
        {"SetDesigns with a two-dimensional array",
         30,
         args([] {
             // Two dimensions of one element each from index 0; SetDesigns refuses the
             // two-dimensional array with E_INVALIDARG.
             SAFEARRAYBOUND grid[2] = {{1, 0}, {1, 0}};
             VARIANT two;
             VariantInit(&two);
             two.vt = VT_ARRAY | VT_BSTR;
             two.parray = SafeArrayCreate(VT_BSTR, 2, grid);
             // Should SafeArrayCreate give no array, designs are left empty; the row expects
             // E_INVALIDARG either way.
             return std::vector<VARIANT>{two, two.parray ? text_array({"x"}) : text_array({})};
         }),
         nullptr,
         E_INVALIDARG,
         "none",
         {}},
        {"AddTTLGroupFromText",
         31,
         args([] {
             // Eleven arguments: the eighth a number and the last the time to live, 30.
             return std::vector<VARIANT>{text_arg("a"),  text_arg("g"),  text_arg("x"),  text_arg("td"),
                                         text_arg("sd"), text_arg("ed"), text_arg("tp"), number_arg(0),
                                         text_arg("lm"), text_arg("oe"), number_arg(30)};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddTTLGroupFromText(a|g|x|td|sd|ed|tp|0|lm|oe|30)"}},
        {"AddPriorityGroup takes the name as UTF-8",
         32,
         args([] { return std::vector<VARIANT>{text_arg("caf\xC3\xA9")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"AddPriorityGroup(caf\\xC3\\xA9)", "GetPriorityQueueSize()"}},
        // A null text stops only the methods that check for it; an empty one goes through.
        {"AddGroupAfterCurrent of an empty text",
         3,
         args([] { return std::vector<VARIANT>{text_arg("")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupAfterCurrent()"}},
        {"AddGroupBeforeCurrent of null",
         4,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"AddGroupBeforeCurrent with a byte-order mark is UTF-16 big-endian",
         4,
         args([] {
             // A mark with only '<' after it still gives UTF-16 big-endian: FE FF, then 00 '<'.
             return std::vector<VARIANT>{text_arg(units({0xFEFF, '<'}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupBeforeCurrent(\\xFE\\xFF\\x00<)"}},
        {"AddGroupSuperseedCurrent with a byte-order mark is UTF-16 big-endian",
         5,
         args([] {
             // The refused call is still recorded with the converted document; the refusal shows
             // only in the result.
             return std::vector<VARIANT>{text_arg(units({0xFEFF, '<'}))};
         }),
         refusing,
         S_OK,
         "long 0",
         {"AddGroupSuperseedCurrent(\\xFE\\xFF\\x00<)"}},
        {"AddGroupAfterGroup after a null group, the group's mark read as UTF-8",
         6,
         args([] {
             // The null group reaches the ticker as an empty name and the document keeps its mark
             // as UTF-16 big-endian bytes; here only a null document stops the method.
             return std::vector<VARIANT>{null_text(), text_arg(units({0xFEFF, '<'}))};
         }),
         refusing,
         S_OK,
         "long 0",
         {"AddGroupAfterGroup(|\\xFE\\xFF\\x00<)"}},
        {"AddGroupAfterGroup names the group to follow by text",
         6,
         args([] {
             // The group to follow is converted as a name: its mark is dropped and U+20AC goes as
             // UTF-8, unlike the document in the row before.
             return std::vector<VARIANT>{text_arg(units({0xFEFF, 0x20AC})), text_arg("<g/>")};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddGroupAfterGroup(\\xE2\\x82\\xAC|<g/>)"}},
        {"GetGroup of an empty name asks the ticker",
         7,
         args([] { return std::vector<VARIANT>{text_arg("")}; }),
         refusing,
         S_OK,
         "null",
         {"GetGroup()"}},
        {"PutElement of null data",
         8,
         args([] {
             // Null data stops PutElement; empty texts do not, as the next row shows.
             return std::vector<VARIANT>{text_arg("g"), null_text()};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"PutElement of empty texts",
         8,
         args([] {
             // Two empty texts reach the ticker as empty, recorded as "PutElement(|)".
             return std::vector<VARIANT>{text_arg(""), text_arg("")};
         }),
         refusing,
         S_OK,
         "long 0",
         {"PutElement(|)"}},
        {"UpdateElement of a null group",
         9,
         args([] {
             // A null group stops UpdateElement before the ticker.
             return std::vector<VARIANT>{null_text(), text_arg("<e/>")};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"UpdateElement with a byte-order mark is UTF-16 big-endian",
         9,
         args([] {
             // The same conversion as PutElement's document: mark kept, UTF-16 big-endian.
             return std::vector<VARIANT>{text_arg("g"), text_arg(units({0xFEFF, '<'}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"UpdateElement(g|\\xFE\\xFF\\x00<)"}},
        {"DeleteElement of a null group",
         10,
         args([] {
             // A null group stops DeleteElement.
             return std::vector<VARIANT>{null_text(), text_arg("k")};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"DeleteElement of a null key",
         10,
         args([] {
             // A null key stops DeleteElement too.
             return std::vector<VARIANT>{text_arg("g"), null_text()};
         }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"DeleteElement of an empty key",
         10,
         args([] {
             // An empty key reaches the ticker; the ticker's refusal shows as long 0.
             return std::vector<VARIANT>{text_arg("g"), text_arg("")};
         }),
         refusing,
         S_OK,
         "long 0",
         {"DeleteElement(g|)"}},
        {"GetElement of a null group",
         11,
         args([] {
             // A null group stops GetElement with a null result, where empty names reach the
             // ticker and give an empty text.
             return std::vector<VARIANT>{null_text(), text_arg("k")};
         }),
         nullptr,
         S_OK,
         "null",
         {}},
        {"GetElement of empty names asks the ticker",
         11,
         args([] {
             // Empty names reach the ticker; its refusal gives an empty text, not a null one.
             return std::vector<VARIANT>{text_arg(""), text_arg("")};
         }),
         refusing,
         S_OK,
         "text:",
         {"GetElement(|)"}},
        {"ClearGroup of an empty name",
         15,
         args([] { return std::vector<VARIANT>{text_arg("")}; }),
         refusing,
         S_OK,
         "long 0",
         {"ClearGroup()"}},
        {"ClearAllAndAddGroup with a byte-order mark is UTF-16 big-endian",
         16,
         args([] {
             // ClearAll comes first; the document then reaches AddGroupAfterCurrent as UTF-16
             // big-endian with its mark, not as UTF-8 as in the row that calls
             // AddGroupAfterCurrent on its own.
             return std::vector<VARIANT>{text_arg(units({0xFEFF, '<'}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"ClearAll()", "AddGroupAfterCurrent(\\xFE\\xFF\\x00<)"}},
        {"DeleteGroupWhenInactive of an empty name",
         17,
         args([] { return std::vector<VARIANT>{text_arg("")}; }),
         nullptr,
         S_OK,
         "long 1",
         {"MarkGroupForDeletion()"}},
        {"AddIndependentGroup of null",
         19,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         nullptr,
         S_OK,
         "long 0",
         {}},
        {"AddIndependentGroup with a byte-order mark is UTF-16 big-endian",
         19,
         args([] {
             // The mark gives UTF-16 big-endian here too: FE FF, then 00 '<'.
             return std::vector<VARIANT>{text_arg(units({0xFEFF, '<'}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddIndependentGroup(\\xFE\\xFF\\x00<)"}},
        {"MoveGroup of null names reaches the ticker as empty names",
         21,
         args([] {
             // MoveGroup does not stop on null: both names reach the ticker as empty texts.
             return std::vector<VARIANT>{null_text(), null_text()};
         }),
         refusing,
         S_OK,
         "long 0",
         {"MoveGroup(|)"}},
        {"SetNextGroup of null",
         24,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         refusing,
         S_OK,
         "long 0",
         {"SetNextGroup()"}},
        {"AddPriorityGroup of null",
         32,
         args([] { return std::vector<VARIANT>{null_text()}; }),
         refusing,
         S_OK,
         "long 0",
         {"AddPriorityGroup()", "GetPriorityQueueSize()"}},
        {"AddPriorityGroup reads up to the first NUL",
         32,
         args([] {
             // Units 'a', NUL, 'b': the name ends at the NUL, so the ticker gets "a"; each
             // AddPriorityGroup row also records GetPriorityQueueSize, whose answer goes into the
             // level-50 line.
             return std::vector<VARIANT>{text_arg(units({'a', 0, 'b'}))};
         }),
         nullptr,
         S_OK,
         "long 1",
         {"AddPriorityGroup(a)", "GetPriorityQueueSize()"}},
    };
}

}  // namespace

// Runs each row twice, each time on a fixture of its own, late-bound through IDispatch and
// early-bound through the table, expecting the same outcome from both.
BOOST_AUTO_TEST_CASE(every_method_early_and_late_bound) {
    for (control_case const& c : control_cases()) {
        for (const bool late : {true, false}) {
            BOOST_TEST_CONTEXT(c.name << (late ? " (late-bound)" : " (early-bound)")) {
                // A fresh fixture per run keeps one run's recorded calls and log lines out of the
                // next.
                control_fixture f;
                if (c.setup) c.setup(*f.ticker);
                // Made anew for each run and freed by clear_all at its end, the skipped run
                // included.
                std::vector<VARIANT> arguments = c.arguments();
                // Rows whose arguments takes_as_is does not accept for the method's declared types
                // run late-bound only; the early-bound run frees them and moves on.
                if (!late && !takes_as_is(quellmar_control3_interface(), c.id, arguments)) {
                    clear_all(arguments);
                    continue;
                }
                // VT_EMPTY to start, so shown() gives "none" for methods that write no result and
                // VariantClear afterwards frees nothing.
                VARIANT result;
                VariantInit(&result);
                // Collects the error stream for the run, so the SetDesigns bounds message stays
                // out of the test's own output.
                captured_stream cerr(std::cerr);
                const HRESULT outcome =
                    late ? call_late(f.dispatch, c.id, arguments, &result)
                         : call_early(quellmar_control3_interface(), f.dispatch, c.id, arguments, &result);
                BOOST_TEST(outcome == c.expected);
                BOOST_TEST(shown(result) == c.result);
                // per_element reports which recorded call differs, not only that the lists do.
                BOOST_TEST(f.ticker->visible_calls() == c.calls, boost::test_tools::per_element());
                // Both the result and the arguments are freed before the fixture is destroyed at
                // the end of the scope.
                VariantClear(&result);
                clear_all(arguments);
            }
        }
    }
}

// Late binding converts an argument to its declared type or refuses the call with
// DISP_E_TYPEMISMATCH and the argument's index.
BOOST_AUTO_TEST_CASE(late_bound_arguments_are_converted_or_refused_with_their_index) {
    control_fixture f;
    // AddTTLGroupFromText's eleven arguments, with the eighth, declared a number, given as text.
    auto from_text = [](std::string const& padding) {
        return std::vector<VARIANT>{text_arg("a"),  text_arg("g"),  text_arg("x"),  text_arg("td"),
                                    text_arg("sd"), text_arg("ed"), text_arg("tp"), text_arg(padding),
                                    text_arg("lm"), text_arg("oe"), number_arg(12)};
    };
    // "3" converts to the number 3, as the recorded call shows.
    std::vector<VARIANT> arguments = from_text("3");
    VARIANT result;
    VariantInit(&result);
    BOOST_TEST(call_late(f.dispatch, 31, arguments, &result) == S_OK);
    BOOST_TEST_REQUIRE(!f.ticker->calls.empty());
    BOOST_TEST(f.ticker->calls.back() == "AddTTLGroupFromText(a|g|x|td|sd|ed|tp|3|lm|oe|12)");
    clear_all(arguments);

    arguments = from_text("three");
    // A value no argument of eleven can have, so the test sees that the call wrote the index.
    UINT argument_error = 99;
    // rgvarg holds the arguments last first, so the eighth of eleven sits at 11 - 8 = 3.
    BOOST_TEST(call_late(f.dispatch, 31, arguments, &result, &argument_error) == DISP_E_TYPEMISMATCH);
    BOOST_TEST(argument_error == 3u);  // padding, the eighth of eleven, is rgvarg[3]
    clear_all(arguments);

    // A number for a text argument is its decimal text.
    arguments = {number_arg(42)};
    // 42 given for a text argument reaches the ticker as "42".
    BOOST_TEST(call_late(f.dispatch, 24, arguments, &result) == S_OK);
    BOOST_TEST(f.ticker->calls.back() == "SetNextGroup(42)");

    // A method called with a wrong number of arguments, or a DISPID the table does not hold.
    struct count_case {
        DISPID id;
        std::size_t count;
        HRESULT expected;
    };
    // DISPID 18 takes one argument, 28 none and 30 two, so each count here is wrong for its
    // method; 33 and 0 give DISP_E_MEMBERNOTFOUND.
    const count_case counts[] = {{18, 0, DISP_E_BADPARAMCOUNT},  {18, 2, DISP_E_BADPARAMCOUNT},
                                 {28, 1, DISP_E_BADPARAMCOUNT},  {30, 1, DISP_E_BADPARAMCOUNT},
                                 {33, 0, DISP_E_MEMBERNOTFOUND}, {0, 0, DISP_E_MEMBERNOTFOUND}};
    for (count_case const& c : counts) {
        BOOST_TEST_CONTEXT("DISPID " << c.id << " with " << c.count << " arguments") {
            // Default VARIANTs, each replaced by one text, so only the count is wrong.
            std::vector<VARIANT> some(c.count);
            for (VARIANT& v : some) v = text_arg("x");
            BOOST_TEST(call_late(f.dispatch, c.id, some, &result) == c.expected);
            clear_all(some);
        }
    }
    // Frees whatever the successful calls above left in the result.
    VariantClear(&result);
}

BOOST_AUTO_TEST_CASE(a_ticker_that_is_gone_answers_e_fail_and_leaves_results_untouched) {
    control_fixture f;
    f.ticker.reset();  // the registry has let it go
    // Follows base from quellmar_control3_interface down the chain, so the methods of every level
    // of the interface are called.
    for (pal::interface_description const* level = &quellmar_control3_interface(); level != nullptr;
         level = level->base)
        for (pal::method_description const& method : level->methods) {
            BOOST_TEST_CONTEXT(method.name) {
                std::vector<VARIANT> arguments;
                for (pal::parameter_description const& p : method.parameters) {
                    // The retval parameter is the result, not an argument passed in.
                    if (p.retval) continue;
                    // A text for a BSTR parameter, an array of one text for a VARIANT one and 1
                    // otherwise, so arguments that convert leave the lost ticker as the cause of
                    // the outcome.
                    arguments.push_back(p.type == VT_BSTR      ? text_arg("x")
                                        : p.type == VT_VARIANT ? text_array({"x"})
                                                               : number_arg(1));
                }
                VARIANT result;
                VariantInit(&result);
                // The test expects S_OK with result 0 from DISPID 18 and E_FAIL with no result
                // from every other method.
                BOOST_TEST(call_late(f.dispatch, method.id, arguments, &result) == (method.id == 18 ? S_OK : E_FAIL));
                BOOST_TEST(shown(result) == (method.id == 18 ? "long 0" : "none"));
                VariantClear(&result);
                clear_all(arguments);
            }
        }
    // Direct calls handed a result that already holds a value, to check that E_FAIL leaves it as
    // it was.
    LONG number = 77;
    BOOST_TEST(f.object->DeleteGroup(nullptr, &number) == E_FAIL);
    BOOST_TEST(number == 77);
    // A pointer value that is only compared, never read as a text; ListGroups has to leave it in
    // place.
    BSTR text = reinterpret_cast<BSTR>(&number);
    BOOST_TEST(f.object->ListGroups(&text) == E_FAIL);
    BOOST_TEST(static_cast<void*>(text) == static_cast<void*>(&number));
}

// A ticker that throws gives E_FAIL and one level-20 line with the method name and the exception
// text; the object works again once the ticker does.
BOOST_AUTO_TEST_CASE(an_engine_failure_is_e_fail_with_a_line_and_the_object_stays_usable) {
    control_fixture f;
    // While on_call is set, each ticker call throws.
    f.ticker->on_call = [] { throw std::runtime_error("group store broken"); };
    LONG result = 5;
    // Allocated here and freed at the end of the test.
    BSTR name = bstr("g");
    BOOST_TEST(f.object->DeleteGroup(name, &result) == E_FAIL);
    BOOST_TEST(f.logger->texts(20).size() == 1u);
    BOOST_TEST(f.logger->contains("DeleteGroup: group store broken"));
    VARIANT names;
    VariantInit(&names);
    BOOST_TEST(f.object->GetGroupNames(&names) == E_FAIL);
    // The failed call leaves the caller's VARIANT empty.
    BOOST_TEST(names.vt == VT_EMPTY);
    // With on_call cleared the same object succeeds again, result 1.
    f.ticker->on_call = nullptr;
    BOOST_TEST(f.object->DeleteGroup(name, &result) == S_OK);
    BOOST_TEST(result == 1);
    SysFreeString(name);
}

BOOST_AUTO_TEST_CASE(log_lines_of_the_methods) {
    control_fixture f;
    BSTR group = bstr("g");
    LONG result = 0;
    f.object->DeleteGroup(group, &result);
    f.object->SetNextGroup(group, &result);
    // From here the ticker refuses, so the lines that follow end in "Failed".
    f.ticker->answer = false;
    f.object->DeleteGroupWhenInactive(group, &result);
    // Ten arguments with the eighth a number; the line shows the name as "...g..." and no other
    // argument.
    f.object->AddGroupFromText(group, group, group, group, group, group, group, 0, group, group, &result);
    f.object->AddTTLGroupFromText(group, group, group, group, group, group, group, 0, group, group, 45, &result);
    // AddPriorityGroup's line reports the queue size the ticker gives, here 3.
    f.ticker->priority_queue_size = 3;
    f.object->AddPriorityGroup(group, &result);
    // A null document is stopped before the ticker and logged at level 30, with no level-50 line.
    f.object->AddGroupAfterGroup(group, nullptr, &result);
    // DeleteGroup, DeleteGroupWhenInactive and the two FromText methods frame the name in "...";
    // SetNextGroup and AddPriorityGroup give it bare; AddTTLGroupFromText adds "TTL=" and its
    // value.
    const std::vector<std::string> expected_50 = {"DeleteGroup(...g...) Success",
                                                  "SetNextGroup(g) Success",
                                                  "DeleteGroupWhenInactive(...g...) Failed",
                                                  "AddGroupFromText(...g...) Failed",
                                                  "AddTTLGroupFromText(...g...) TTL=45 Failed",
                                                  "AddPriorityGroup(g) Failed Queue has:3 elements. "};
    BOOST_TEST(f.logger->texts(50) == expected_50, boost::test_tools::per_element());
    BOOST_TEST(f.logger->texts(30) == std::vector<std::string>{"AddGroupAfterGroup: no XML data."},
               boost::test_tools::per_element());
    SysFreeString(group);

    // The bounds message of SetDesigns goes to the error stream.
    captured_stream cerr(std::cerr);
    // Three tags against two designs: bounds 0..2 and 0..1.
    VARIANT tags = text_array({"a", "b", "c"});
    VARIANT designs = text_array({"x", "y"});
    BOOST_TEST(f.object->SetDesigns(tags, designs) == E_INVALIDARG);
    // The bounds message goes to the error stream, not the logger.
    BOOST_TEST(cerr.text() == "set_designs: Bounds mismatch in tags and designs parameters\n");
    BOOST_TEST_REQUIRE(!f.logger->texts(50).empty());
    // The refused SetDesigns call still leaves its level-50 line "SetDesigns".
    BOOST_TEST(f.logger->texts(50).back() == "SetDesigns");
    VariantClear(&tags);
    VariantClear(&designs);
}

// A byte string literal with the NULs it holds.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// Checks four conversions of one BSTR side by side: bstr_to_narrow, bstr_to_text, bstr_to_xml and
// to::string.
BOOST_AUTO_TEST_CASE(text_conversions) {
    struct conversion_case {
        const char* name;
        std::vector<unsigned> units;  // empty with `null` for a null BSTR
        bool null;
        std::string narrow;
        std::string text;
        std::string xml;
        std::string utf8;
    };
    // The rows show the rules: units all below U+0100 give one byte each, a unit from U+0100 on
    // gives UTF-8; a NUL cuts a one-byte text but stays in a UTF-8 one; bstr_to_text drops a
    // leading U+FEFF, bstr_to_xml writes it as UTF-16 big-endian; to::string encodes each unit as
    // UTF-8 and stops at a NUL.
    const conversion_case cases[] = {
        {"null", {}, true, "", "", "", ""},
        {"empty", {}, false, "", "", "", ""},
        {"plain", {'a', 'b', 'c'}, false, "abc", "abc", "abc", "abc"},
        {"below U+0100", {0xE9}, false, "\xE9", "\xE9", "\xE9", "\xC3\xA9"},
        {"from U+0100 on", {0x20AC}, false, "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"a NUL after a wide unit: all of it",
         {0x20AC, 0, 'x'},
         false,
         BYTES("\xE2\x82\xAC\0x"),
         BYTES("\xE2\x82\xAC\0x"),
         BYTES("\xE2\x82\xAC\0x"),
         "\xE2\x82\xAC"},
        {"a NUL after narrow units: up to it", {'a', 0, 0x20AC}, false, "a", "a", "a", "a"},
        {"byte-order mark",
         {0xFEFF, 'a'},
         false,
         "\xEF\xBB\xBF"
         "a",
         "a",
         BYTES("\xFE\xFF\0a"),
         "\xEF\xBB\xBF"
         "a"},
        {"widened UTF-8 mark",
         {0xEF, 0xBB, 0xBF, 'a', 'b', 'c'},
         false,
         "\xEF\xBB\xBF"
         "abc",
         "\xEF\xBB\xBF"
         "abc",
         "\xEF\xBB\xBF"
         "abc",
         "\xC3\xAF\xC2\xBB\xC2\xBF"
         "abc"},
        {"widened UTF-8 mark and a wide unit",
         {0xEF, 0xBB, 0xBF, 0x100},
         false,
         "\xC3\xAF\xC2\xBB\xC2\xBF\xC4\x80",
         "\xC3\xAF\xC2\xBB\xC2\xBF\xC4\x80",
         BYTES("\0\xEF\0\xBB\0\xBF\x01\0"),
         "\xC3\xAF\xC2\xBB\xC2\xBF\xC4\x80"},
        {"a widened mark no longer than 3",
         {0xEF, 0xBB, 0xBF},
         false,
         "\xEF\xBB\xBF",
         "\xEF\xBB\xBF",
         "\xEF\xBB\xBF",
         "\xC3\xAF\xC2\xBB\xC2\xBF"},
    };
    for (conversion_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // The null row passes a null BSTR, which every conversion turns into an empty text, as
            // for an empty BSTR.
            BSTR text = c.null ? nullptr : units(c.units);
            // visible() on both sides, so a difference in unprintable bytes shows in the report.
            BOOST_TEST(visible(bstr_to_narrow(text)) == visible(c.narrow));
            BOOST_TEST(visible(bstr_to_text(text)) == visible(c.text));
            BOOST_TEST(visible(bstr_to_xml(text)) == visible(c.xml));
            BOOST_TEST(visible(to::string(text)) == visible(c.utf8));
            // SysFreeString does nothing for a null BSTR, so the null row needs no branch.
            SysFreeString(text);
        }
    }

    // Results: text widens each byte up to the first NUL; full text decodes UTF-8, NULs kept,
    // and widens text that is no UTF-8.
    BSTR narrow_result = text_to_bstr(std::string("\xC3\xA9\0z", 4));
    // Of the four bytes, text_to_bstr widens C3 and A9 on their own and stops at the NUL, so z
    // never arrives.
    BOOST_TEST(shown_units(narrow_result) == "<U+00C3><U+00A9>");
    SysFreeString(narrow_result);
    BSTR full = full_text_to_bstr(std::string("\xC3\xA9\0z", 4));
    // full_text_to_bstr decodes C3 A9 as one unit and keeps the NUL and z: three units.
    BOOST_TEST(shown_units(full) == "<U+00E9><U+0000>z");
    SysFreeString(full);
    // A lone E9 is no UTF-8, so each byte is widened: 'a', U+00E9, U+0000.
    BSTR invalid = full_text_to_bstr(std::string("a\xE9\0", 3));
    BOOST_TEST(shown_units(invalid) == "a<U+00E9><U+0000>");
    SysFreeString(invalid);
}

namespace {

// Runs `call` in a child process and gives the text it returned. A call that has not returned
// within five seconds (one that would never end) is ended, and so is the child: the text then
// says so, as it does when the child ended without a word.
std::string run_bounded(std::function<std::string()> const& call) {
    int ends[2];
    // O_CLOEXEC keeps the pipe ends from passing to any program the child starts.
    BOOST_REQUIRE(::pipe2(ends, O_CLOEXEC) == 0);
    // Flushes every C stream before the fork, so text still buffered is not written twice, once by
    // each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    BOOST_REQUIRE(child >= 0);
    // The child runs the call, writes its text and leaves by _exit, which skips exit handlers and
    // static destructors, so the test framework's state is not torn down in the child.
    if (child == 0) {
        ::close(ends[0]);
        const std::string answer = call();
        // write may take only part of the text; the loop goes on from where it stopped and gives
        // up on an error.
        for (std::size_t at = 0; at < answer.size();) {
            const ssize_t written = ::write(ends[1], answer.data() + at, answer.size() - at);
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    // One deadline bounds the whole wait; each poll waits at most 50 ms, so the deadline is
    // checked often.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd readable = {ends[0], POLLIN, 0};
        // A poll that times out or fails goes round again until the deadline.
        if (::poll(&readable, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        // read gives 0 once the child's end is closed, by exit or by death, which ends the wait
        // with all its text read.
        if (got <= 0)
            ended = true;
        else
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    // Still open at the deadline: the child is killed and reaped, so it leaves no zombie.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return "(no answer within five seconds)";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal or exiting with a nonzero status gives this fixed text instead of
    // whatever it wrote.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the call ended its process)";
    return answer;
}

// Array fixtures. Each VARIANT owns its array; VariantClear frees it whatever was done to its
// descriptor.
VARIANT two_dimensional() {
    // Each dimension holds one element from index 0: the count of a one-element partner, but two
    // dimensions.
    SAFEARRAYBOUND grid[2] = {{1, 0}, {1, 0}};
    VARIANT two;
    VariantInit(&two);
    two.vt = VT_ARRAY | VT_BSTR;
    two.parray = SafeArrayCreate(VT_BSTR, 2, grid);
    return two;
}
// An array of two texts whose descriptor now announces three.
VARIANT overstated() {
    VARIANT array = text_array({"a", "b"});
    // Only the descriptor's count changes, not the data, so a reader going by it would look for a
    // third text that is not there.
    array.parray->rgsabound[0].cElements = 3;
    return array;
}
// An array of two texts whose descriptor now starts at 0x7FFFFFFF: its upper bound is beyond what
// a LONG holds (and read as a LONG it would come out below the lower one).
VARIANT past_the_last_index() {
    VARIANT array = text_array({"a", "b"});
    // With two elements from 0x7FFFFFFF the upper bound is 0x7FFFFFFF + 1 = 0x80000000, one past
    // the largest LONG.
    array.parray->rgsabound[0].lLbound = 0x7FFFFFFF;
    return array;
}
// VT_ARRAY|VT_BSTR over an array of VARIANTs.
VARIANT variants_as_texts() {
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_BSTR;
    // The descriptor holds VARIANTs while the VARIANT's type says texts; SetDesigns refuses it as
    // "elements that are no texts".
    array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    return array;
}
// An array type with no array created for it; refused as "no array".
VARIANT no_array() {
    VARIANT array;
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_BSTR;
    return array;
}
// A reference to an array of texts (the VARIANT does not own it: `held` does).
VARIANT by_reference(VARIANT& held) {
    VARIANT reference;
    VariantInit(&reference);
    // byref points at the held VARIANT's array pointer, so clearing this VARIANT frees nothing.
    reference.vt = VT_BYREF | VT_ARRAY | VT_BSTR;
    reference.byref = &held.parray;
    return reference;
}

// The largest LONG: a one-element array from it ends at the last index a LONG holds, and -top - 1
// is the smallest LONG.
const LONG top = 0x7FFFFFFF;

// A row run in a child process; the outcome, calls, level-20 lines and error stream are compared
// as one text.
struct array_case {
    const char* name;
    DISPID id;
    std::function<std::vector<VARIANT>()> arguments;
    HRESULT expected;
    std::string calls;     // the ticker's calls, one text
    std::string level_20;  // the level-20 lines, one text
    std::string error;     // what the call wrote to the error stream
};

// Joins lines with " / " so several lines compare as one text; no lines give an empty text.
std::string joined(std::vector<std::string> const& lines) {
    std::string text;
    for (std::string const& line : lines) text += (text.empty() ? "" : " / ") + line;
    return text;
}

}  // namespace

BOOST_AUTO_TEST_CASE(array_arguments_are_read_within_what_they_hold) {
    auto args = [](std::function<std::vector<VARIANT>()> make) { return make; };
    // The bounds message set_designs writes to the error stream; it is not logged.
    const std::string mismatch = "set_designs: Bounds mismatch in tags and designs parameters\n";
    const array_case cases[] = {
        {"SetDesigns from the last index a LONG holds", 30, args([] {
             // One element each from top: both upper bounds are top, the bounds agree, and the
             // call goes through.
             return std::vector<VARIANT>{text_array({"a"}, top), text_array({"x"}, top)};
         }),
         S_OK, "SetDesigns(a=x)", "", ""},
        {"SetDesigns from the lowest index a LONG holds", 30, args([] {
             // Two elements from the smallest LONG end at -top, so the bounds agree.
             return std::vector<VARIANT>{text_array({"a", "b"}, -top - 1), text_array({"x", "y"}, -top - 1)};
         }),
         S_OK, "SetDesigns(a=x,b=y)", "", ""},
        {"SetDesigns with one tag at the last index and one design at 0", 30, args([] {
             // Tags top..top against designs 0..0 differ: refused with the message on the error
             // stream and no level-20 line.
             return std::vector<VARIANT>{text_array({"a"}, top), text_array({"x"})};
         }),
         E_INVALIDARG, "", "", mismatch},
        {"SetDesigns with designs of the same upper bound from another lower bound", 30, args([] {
             // Tags 1..2 against designs 0..2 share the upper bound 2 but not the lower one, which
             // SetDesigns refuses too.
             return std::vector<VARIANT>{text_array({"a", "b"}, 1), text_array({"w", "x", "y"})};
         }),
         E_INVALIDARG, "", "", mismatch},
        {"SetDesigns with tags of two dimensions", 30, args([] {
             // Shape refusals give a level-20 line naming the argument and leave the error stream
             // empty.
             return std::vector<VARIANT>{two_dimensional(), text_array({"x"})};
         }),
         E_INVALIDARG, "", "SetDesigns: refused tags: an array of 2 dimensions", ""},
        {"SetDesigns with designs of two dimensions", 30, args([] {
             return std::vector<VARIANT>{text_array({"a"}), two_dimensional()};
         }),
         E_INVALIDARG, "", "SetDesigns: refused designs: an array of 2 dimensions", ""},
        {"SetDesigns with tags that announce more than they hold", 30, args([] {
             // Tags announce three while holding two; designs of three match the announced count,
             // so the shape check alone refuses.
             return std::vector<VARIANT>{overstated(), text_array({"x", "y", "z"})};
         }),
         E_INVALIDARG, "", "SetDesigns: refused tags: bounds beyond what it holds", ""},
        {"SetDesigns with designs that announce more than they hold", 30, args([] {
             return std::vector<VARIANT>{text_array({"a", "b", "c"}), overstated()};
         }),
         E_INVALIDARG, "", "SetDesigns: refused designs: bounds beyond what it holds", ""},
        {"SetDesigns with tags past the last index", 30, args([] {
             // The tags' upper bound lies past a LONG; designs of two match their count.
             return std::vector<VARIANT>{past_the_last_index(), text_array({"x", "y"})};
         }),
         E_INVALIDARG, "", "SetDesigns: refused tags: bounds beyond what it holds", ""},
        {"SetDesigns with no tags array", 30, args([] {
             return std::vector<VARIANT>{no_array(), text_array({"x"})};
         }),
         E_INVALIDARG, "", "SetDesigns: refused tags: no array", ""},
        {"SetDesigns with designs whose elements are no texts", 30, args([] {
             return std::vector<VARIANT>{text_array({"a"}), variants_as_texts()};
         }),
         E_INVALIDARG, "", "SetDesigns: refused designs: elements that are no texts", ""},
        {"SetDesigns with no tags and designs of two dimensions", 30, args([] {
             // Empty tags do not spare designs from the shape check, unlike the bounds check.
             return std::vector<VARIANT>{text_array({}), two_dimensional()};
         }),
         E_INVALIDARG, "", "SetDesigns: refused designs: an array of 2 dimensions", ""},
        {"SetDesigns with a number for designs", 30, args([] {
             // A number where an array is declared gives DISP_E_TYPEMISMATCH with no call and no
             // line.
             return std::vector<VARIANT>{text_array({"a"}), number_arg(1)};
         }),
         DISP_E_TYPEMISMATCH, "", "", ""},
        {"SetIcons from the last index a LONG holds", 29, args([] {
             // SetIcons takes three arrays from top as well.
             return std::vector<VARIANT>{text_array({"a"}, top), text_array({"d"}, top), text_array({"c"}, top)};
         }),
         S_OK, "SetIcons(a=d|a=c)", "", ""},
        {"SetIcons with commands of the same count from another lower bound", 29, args([] {
             // Commands from 1 against tags and designs from 0: E_INVALIDARG, but unlike
             // SetDesigns with no line and no message.
             return std::vector<VARIANT>{text_array({"a"}), text_array({"d"}), text_array({"c"}, 1)};
         }),
         E_INVALIDARG, "", "", ""},
        {"SetIcons with designs of another count", 29, args([] {
             // Designs of two against one tag are refused with no line either.
             return std::vector<VARIANT>{text_array({"a"}), text_array({"d", "e"}), text_array({"c"})};
         }),
         E_INVALIDARG, "", "", ""},
        {"SetIcons with tags that announce more than they hold", 29, args([] {
             return std::vector<VARIANT>{overstated(), text_array({"d", "e", "f"}), text_array({"c", "g", "h"})};
         }),
         E_INVALIDARG, "", "SetIcons: refused tags: bounds beyond what it holds", ""},
        {"SetIcons with commands of two dimensions", 29, args([] {
             // The commands argument is named "nuv_cmds" in the level-20 line.
             return std::vector<VARIANT>{text_array({"a"}), text_array({"d"}), two_dimensional()};
         }),
         E_INVALIDARG, "", "SetIcons: refused nuv_cmds: an array of 2 dimensions", ""},
        {"SetIcons with designs past the last index", 29, args([] {
             // Tags and commands of two from top - 1 end at top; designs past the last index are
             // refused for their bounds.
             return std::vector<VARIANT>{text_array({"a", "b"}, top - 1), past_the_last_index(),
                                         text_array({"c", "e"}, top - 1)};
         }),
         E_INVALIDARG, "", "SetIcons: refused designs: bounds beyond what it holds", ""},
        {"SetIcons with no commands array", 29, args([] {
             return std::vector<VARIANT>{text_array({"a"}), text_array({"d"}), no_array()};
         }),
         E_INVALIDARG, "", "SetIcons: refused nuv_cmds: no array", ""},
        {"SetIcons with a text for designs", 29, args([] {
             return std::vector<VARIANT>{text_array({"a"}), text_arg("d"), text_array({"c"})};
         }),
         DISP_E_TYPEMISMATCH, "", "", ""},
        {"SetIcons with a number for commands", 29, args([] {
             return std::vector<VARIANT>{text_array({"a"}), text_array({"d"}), number_arg(3)};
         }),
         DISP_E_TYPEMISMATCH, "", "", ""},
    };
    for (array_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // The lambda runs in the forked child, whose copy of the parent's memory still holds
            // c.
            const std::string answer = run_bounded([&c] {
                control_fixture f;
                std::vector<VARIANT> arguments = c.arguments();
                VARIANT result;
                VariantInit(&result);
                captured_stream cerr(std::cerr);
                const HRESULT outcome = call_late(f.dispatch, c.id, arguments, &result);
                char code[16];
                // The HRESULT as eight hex digits, so it travels through the pipe as text.
                std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(outcome));
                const std::string error = cerr.text();
                clear_all(arguments);
                // Four parts separated by newlines: code, calls, level-20 lines and error stream.
                return std::string(code) + "\n" + joined(f.ticker->visible_calls()) + "\n" +
                       joined(f.logger->texts(20)) + "\n" + error;
            });
            // The expected text is built the same way; a child that died or hung gives one of
            // run_bounded's own texts, which the failed comparison then shows.
            char code[16];
            std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(c.expected));
            BOOST_TEST(answer == std::string(code) + "\n" + c.calls + "\n" + c.level_20 + "\n" + c.error);
        }
    }
}

BOOST_AUTO_TEST_CASE(an_array_passed_by_reference_is_no_array_of_texts) {
    control_fixture f;
    VARIANT tags = text_array({"a"});
    VARIANT designs = text_array({"x"});
    // The vector holds a reference to tags and a shallow copy of designs; only tags and designs
    // are cleared, never the vector, so each array is freed once.
    std::vector<VARIANT> arguments = {by_reference(tags), designs};
    VARIANT result;
    VariantInit(&result);
    BOOST_TEST(call_late(f.dispatch, 30, arguments, &result) == DISP_E_TYPEMISMATCH);
    BOOST_TEST(f.ticker->calls.empty());
    VariantClear(&tags);
    VariantClear(&designs);
}

namespace {

// Plain arguments for a method of the table: "x" for a text, 1 for a number, an array of one
// text for a VARIANT.
std::vector<VARIANT> plain_arguments(pal::method_description const& method) {
    // The same arguments as in the lost-ticker test: plain values of each declared type, the
    // retval left out.
    std::vector<VARIANT> arguments;
    for (pal::parameter_description const& p : method.parameters) {
        if (p.retval) continue;
        arguments.push_back(p.type == VT_BSTR      ? text_arg("x")
                            : p.type == VT_VARIANT ? text_array({"x"})
                                                   : number_arg(1));
    }
    return arguments;
}

// Collects the methods of quellmar_control3_interface and of each base, following base until it is
// null.
std::vector<pal::method_description const*> all_methods() {
    std::vector<pal::method_description const*> methods;
    for (pal::interface_description const* level = &quellmar_control3_interface(); level != nullptr;
         level = level->base)
        for (pal::method_description const& method : level->methods) methods.push_back(&method);
    return methods;
}

}  // namespace

// The long result is the ticker's answer, 1 or 0, for every method that gives one; ClearAll
// gives 1 and StartNuvCommunication 0 whatever the ticker says.
BOOST_AUTO_TEST_CASE(each_long_result_is_the_tickers_answer) {
    for (pal::method_description const* method : all_methods()) {
        const pal::parameter_description* last = method->parameters.empty() ? nullptr : &method->parameters.back();
        // Only methods whose last parameter is a VT_I4 retval give a long result.
        if (last == nullptr || !last->retval || last->type != VT_I4) continue;
        for (const bool answer : {true, false}) {
            BOOST_TEST_CONTEXT(method->name << " when the ticker answers " << answer) {
                control_fixture f;
                f.ticker->answer = answer;
                std::vector<VARIANT> arguments = plain_arguments(*method);
                VARIANT result;
                VariantInit(&result);
                BOOST_TEST(call_late(f.dispatch, method->id, arguments, &result) == S_OK);
                // With the ticker answering false, DeleteGroup gives 0, DISPID 12 gives 1 and
                // DISPID 18 gives 0.
                const LONG expected = method->id == 12 ? 1 : method->id == 18 ? 0 : answer ? 1 : 0;
                BOOST_TEST(shown(result) == "long " + std::to_string(expected));
                VariantClear(&result);
                clear_all(arguments);
            }
        }
    }
}

// Once the ticker is gone, every method but StartNuvCommunication answers E_FAIL and leaves
// what the caller's result pointer holds as it was.
BOOST_AUTO_TEST_CASE(a_ticker_that_is_gone_leaves_every_result_as_it_was) {
    control_fixture f;
    f.ticker.reset();
    ticker_control& o = *f.object;
    BSTR x = bstr("x");
    VARIANT arrays = text_array({"x"});
    const LONG kept_long = 77;
    // A pointer value only compared, never read as a text.
    BSTR const kept_text = reinterpret_cast<BSTR>(0x1234);
    typedef std::function<HRESULT(LONG*)> long_call;
    // Each direct call with the result pointer it is handed; x stands for every text argument and
    // 1 for every number.
    const std::pair<const char*, long_call> long_calls[] = {
        {"DeleteGroup", [&](LONG* r) { return o.DeleteGroup(x, r); }},
        {"AddGroupAfterCurrent", [&](LONG* r) { return o.AddGroupAfterCurrent(x, r); }},
        {"AddGroupBeforeCurrent", [&](LONG* r) { return o.AddGroupBeforeCurrent(x, r); }},
        {"AddGroupSuperseedCurrent", [&](LONG* r) { return o.AddGroupSuperseedCurrent(x, r); }},
        {"AddGroupAfterGroup", [&](LONG* r) { return o.AddGroupAfterGroup(x, x, r); }},
        {"PutElement", [&](LONG* r) { return o.PutElement(x, x, r); }},
        {"UpdateElement", [&](LONG* r) { return o.UpdateElement(x, x, r); }},
        {"DeleteElement", [&](LONG* r) { return o.DeleteElement(x, x, r); }},
        {"ClearAll", [&](LONG* r) { return o.ClearAll(r); }},
        {"ClearGroup", [&](LONG* r) { return o.ClearGroup(x, r); }},
        {"ClearAllAndAddGroup", [&](LONG* r) { return o.ClearAllAndAddGroup(x, r); }},
        {"DeleteGroupWhenInactive", [&](LONG* r) { return o.DeleteGroupWhenInactive(x, r); }},
        {"AddIndependentGroup", [&](LONG* r) { return o.AddIndependentGroup(x, r); }},
        {"MoveGroup", [&](LONG* r) { return o.MoveGroup(x, x, r); }},
        {"AddGroupFromText", [&](LONG* r) { return o.AddGroupFromText(x, x, x, x, x, x, x, 1, x, x, r); }},
        {"AddIndGroupFromText", [&](LONG* r) { return o.AddIndGroupFromText(1, x, x, x, x, x, x, 1, x, x, r); }},
        {"SetNextGroup", [&](LONG* r) { return o.SetNextGroup(x, r); }},
        {"AddFlipGroupFromText", [&](LONG* r) { return o.AddFlipGroupFromText(x, x, x, x, x, x, 1, x, x, r); }},
        {"AddIndFlipGroupFromText", [&](LONG* r) { return o.AddIndFlipGroupFromText(1, x, x, x, x, x, 1, x, x, r); }},
        {"RunOnce", [&](LONG* r) { return o.RunOnce(x, x, x, x, x, 1, x, x, r); }},
        {"AddTTLGroupFromText", [&](LONG* r) { return o.AddTTLGroupFromText(x, x, x, x, x, x, x, 1, x, x, 1, r); }},
        {"AddPriorityGroup", [&](LONG* r) { return o.AddPriorityGroup(x, r); }},
    };
    for (auto const& c : long_calls) {
        LONG result = kept_long;
        // The method name is the message, so a failure names its method.
        BOOST_TEST(c.second(&result) == E_FAIL, c.first);
        BOOST_TEST(result == kept_long, c.first);
    }
    typedef std::function<HRESULT(BSTR*)> text_call;
    const std::pair<const char*, text_call> text_calls[] = {
        {"ListGroups", [&](BSTR* r) { return o.ListGroups(r); }},
        {"GetGroup", [&](BSTR* r) { return o.GetGroup(x, r); }},
        {"GetElement", [&](BSTR* r) { return o.GetElement(x, x, r); }},
        {"GetNextElement", [&](BSTR* r) { return o.GetNextElement(r); }},
        {"GetCurrentGroupName", [&](BSTR* r) { return o.GetCurrentGroupName(r); }},
    };
    for (auto const& c : text_calls) {
        BSTR result = kept_text;
        BOOST_TEST(c.second(&result) == E_FAIL, c.first);
        BOOST_TEST((result == kept_text), c.first);
    }
    // A VARIANT holding long 77, which the failed GetGroupNames has to leave as it is.
    VARIANT names = number_arg(kept_long);
    BOOST_TEST(o.GetGroupNames(&names) == E_FAIL);
    BOOST_TEST(shown(names) == "long 77");
    // Flush, SetIcons and SetDesigns write no result, so only their E_FAIL is checked.
    BOOST_TEST(o.Flush() == E_FAIL);
    BOOST_TEST(o.SetIcons(arrays, arrays, arrays) == E_FAIL);
    BOOST_TEST(o.SetDesigns(arrays, arrays) == E_FAIL);
    LONG started = kept_long;
    // StartNuvCommunication writes its result even so: 0 in place of 77.
    BOOST_TEST(o.StartNuvCommunication(x, &started) == S_OK);
    BOOST_TEST(started == 0);
    VariantClear(&arrays);
    SysFreeString(x);
}

// The level-50 lines of the methods that log, each way the ticker answers.
BOOST_AUTO_TEST_CASE(level_50_lines_say_success_or_failure) {
    BSTR const name = bstr("caf\xC3\xA9");  // below U+0100: one byte each for the ticker
    typedef std::function<void(ticker_control&, LONG*)> call;
    // Per row, the call and the level-50 line expected for a true and for a false answer; an empty
    // text means no line.
    const struct {
        const char* name;
        call made;
        const char* success;
        const char* failure;
    } cases[] = {
        {"DeleteGroup", [&](ticker_control& o, LONG* r) { o.DeleteGroup(name, r); },
         "DeleteGroup(...caf\\xe9...) Success", "DeleteGroup(...caf\\xe9...) Failed"},
        {"SetNextGroup", [&](ticker_control& o, LONG* r) { o.SetNextGroup(name, r); }, "SetNextGroup(caf\\xe9) Success",
         "SetNextGroup(caf\\xe9) Failed"},
        // The name as UTF-8 in the line, as the caller wrote it; escaped, as every byte outside
        // printable ASCII.
        {"DeleteGroupWhenInactive", [&](ticker_control& o, LONG* r) { o.DeleteGroupWhenInactive(name, r); },
         "DeleteGroupWhenInactive(...caf\\xc3\\xa9...) Success", "DeleteGroupWhenInactive(...caf\\xc3\\xa9...) Failed"},
        {"AddGroupFromText",
         [&](ticker_control& o, LONG* r) {
             // The same name for every text and 0 for the number.
             o.AddGroupFromText(name, name, name, name, name, name, name, 0, name, name, r);
         },
         "AddGroupFromText(...caf\\xe9...) Success", "AddGroupFromText(...caf\\xe9...) Failed"},
        {"AddTTLGroupFromText",
         [&](ticker_control& o, LONG* r) {
             // A time to live of -4, which the line writes as "TTL=-4".
             o.AddTTLGroupFromText(name, name, name, name, name, name, name, 0, name, name, -4, r);
         },
         "AddTTLGroupFromText(...caf\\xe9...) TTL=-4 Success", "AddTTLGroupFromText(...caf\\xe9...) TTL=-4 Failed"},
        {"AddPriorityGroup", [&](ticker_control& o, LONG* r) { o.AddPriorityGroup(name, r); },
         "AddPriorityGroup(caf\\xc3\\xa9) Success Queue has:2 elements. ",
         "AddPriorityGroup(caf\\xc3\\xa9) Failed Queue has:2 elements. "},
        // These log nothing.
        {"MoveGroup", [&](ticker_control& o, LONG* r) { o.MoveGroup(name, name, r); }, "", ""},
        {"AddIndGroupFromText",
         [&](ticker_control& o, LONG* r) {
             // AddIndGroupFromText writes no level-50 line, unlike AddGroupFromText.
             o.AddIndGroupFromText(1, name, name, name, name, name, name, 0, name, name, r);
         },
         "", ""},
        {"DeleteGroupWhenInactive of null", [&](ticker_control& o, LONG* r) { o.DeleteGroupWhenInactive(nullptr, r); },
         "", ""},
    };
    for (auto const& c : cases)
        for (const bool answer : {true, false}) {
            BOOST_TEST_CONTEXT(c.name << " answered " << answer) {
                control_fixture f;
                f.ticker->answer = answer;
                // The queue size that AddPriorityGroup's line reports.
                f.ticker->priority_queue_size = 2;
                LONG result = 0;
                c.made(*f.object, &result);
                const std::string expected = answer ? c.success : c.failure;
                // Exactly the one expected line, or none for the rows that log nothing.
                BOOST_TEST(f.logger->texts(50) ==
                               (expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected}),
                           boost::test_tools::per_element());
            }
        }
    SysFreeString(name);
}

// GetGroupNames hands over a VARIANT the caller owns whole: its array is no longer accessed and
// holds texts of its own, which the caller frees.
BOOST_AUTO_TEST_CASE(get_group_names_hands_the_array_over) {
    control_fixture f;
    f.ticker->group_names = {"a", "b"};
    VARIANT names;
    VariantInit(&names);
    BOOST_TEST(f.object->GetGroupNames(&names) == S_OK);
    BOOST_REQUIRE(names.vt == (VT_ARRAY | VT_BSTR));
    // VariantClear cannot free a locked array; a lock count of 0 shows the method let go of the
    // array before handing it over.
    BOOST_TEST(names.parray->cLocks == 0u);
    BOOST_TEST(shown(names) == "array@0[a|b]");
    // Frees the array and the texts it holds; S_OK shows the caller could free all of it.
    BOOST_TEST(VariantClear(&names) == S_OK);
}

// Names and texts from a client reach the log escaped, and of a long one only its start and its
// length: the object's own lines and labels, and the texts of the exceptions it reports.
BOOST_AUTO_TEST_CASE(what_a_client_sent_reaches_the_log_escaped_and_bounded) {
    // Builds its own object, since the fixture's fixed name holds no CR LF.
    process_wiring wiring;
    CComObject<ticker_control>* object = nullptr;
    BOOST_REQUIRE(CComObject<ticker_control>::CreateInstance(&object) == S_OK);
    object->AddRef();
    const boost::shared_ptr<scripted_ticker> ticker = boost::make_shared<scripted_ticker>();
    // The CR LF in the object's name comes back escaped as \r\n in its initializing and
    // destructing lines and in its logger's label.
    object->Initialize("news\r\nFORGED", wiring.core, ticker);
    // 10 bytes in front of 1 << 20 = 1048576 'g's: 1048586 bytes in all.
    const std::string long_name = "g\r\nFORGED " + std::string(1 << 20, 'g');
    BSTR name = bstr(long_name);
    LONG result = 0;
    BOOST_TEST(object->DeleteGroup(name, &result) == S_OK);
    BOOST_TEST(object->SetNextGroup(name, &result) == S_OK);
    BOOST_TEST(object->DeleteGroupWhenInactive(name, &result) == S_OK);
    BOOST_TEST(object->AddPriorityGroup(name, &result) == S_OK);
    BOOST_TEST(object->AddGroupFromText(name, name, name, name, name, name, name, 0, name, name, &result) == S_OK);
    BOOST_TEST(object->AddTTLGroupFromText(name, name, name, name, name, name, name, 0, name, name, 1, &result) ==
               S_OK);
    // An exception text with CR LF and a million bytes, which reaches the level-20 line.
    const std::string failure = "broken\r\nFORGED " + std::string(1 << 20, 'f');
    ticker->on_call = [&] { throw std::runtime_error(failure); };
    BOOST_TEST(object->SetNextGroup(name, &result) == E_FAIL);
    ticker->on_call = nullptr;
    // The last reference: the object is destroyed here and writes its "Destructing" line.
    object->Release();

    // The line keeps the first 256 bytes, 10 of prefix and 246 'g's, with \r and \n written as two
    // characters each, then the full length in quotes: 1048586.
    const std::string shown_name = "g\\r\\nFORGED " + std::string(256 - 10, 'g') + "\"...1048586 bytes\"";
    BOOST_TEST(wiring.logger->count(50, "SetNextGroup(" + shown_name + ") Success") == 1);
    // The exception text is escaped and cut the same way, so only its start is given here.
    BOOST_TEST(wiring.logger->count(20, "SetNextGroup: broken\\r\\nFORGED fff") == 1);
    BOOST_TEST(wiring.logger->count(40, "  Initializing ticker_control news\\r\\nFORGED") == 1);
    BOOST_TEST(wiring.logger->count(40, "Destructing ticker_control (news\\r\\nFORGED)") == 1);
    BOOST_TEST(
        wiring.logger->labels_of(40, "Destructing") == std::vector<std::string>{"root/ticker_control:news\\r\\nFORGED"},
        boost::test_tools::per_element());
    // Asks the recording logger for the first record that fails its check with 4096 as the bound;
    // a failure shows the first 200 characters of that record's text.
    const recording_logger::record* unsafe = wiring.logger->first_unsafe(4096);
    BOOST_TEST(!unsafe, (unsafe ? unsafe->text.substr(0, 200) : ""));
    SysFreeString(name);
}
