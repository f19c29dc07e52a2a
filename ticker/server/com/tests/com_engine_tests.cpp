/*
 * Tests the ticker control object over a real engine ticker taken from ticker_fixture.
 * engine_fixture creates the control, holds one reference to it and initializes it under the name
 * "news" with an empty app_core pointer. Each test feeds group and element documents through the
 * control, then reads them back by group listing, element, group names or next element. The tests
 * show how text is decoded: after a byte-order mark, documents and names are treated as UTF-8, but
 * some results are widened byte by byte.
 */
#include <boost/test/unit_test.hpp>

#include <string>
#include <vector>

#include "com/ticker_control.hpp"
#include "com_test_support.hpp"
#include "ticker_fixture.hpp"

namespace {

// A control object over a real ticker of the engine.
struct engine_fixture : ticker_fixture {
    CComObject<ticker_control>* object = nullptr;

    engine_fixture() {
        BOOST_REQUIRE(CComObject<ticker_control>::CreateInstance(&object) == S_OK);
        // CComObject::CreateInstance leaves the reference count at zero, so this AddRef is what
        // keeps the object alive until the Release in the destructor.
        object->AddRef();
        object->Initialize("news", boost::shared_ptr<app_core>(), ticker);
    }
    ~engine_fixture() { object->Release(); }

    // Returns ListGroups' text as shown_units renders it, freeing the BSTR before returning.
    std::string list_groups() {
        BSTR names = nullptr;
        BOOST_REQUIRE(object->ListGroups(&names) == S_OK);
        const std::string shown = shown_units(names);
        SysFreeString(names);
        return shown;
    }
};

// UTF-16 code units of UTF-8 text, after a byte-order mark.
std::vector<unsigned> marked(std::string const& utf8) {
    // The mark comes first, followed by one entry for each wide unit that the UTF-8 conversion
    // gives, so the caller controls which units follow the mark.
    std::vector<unsigned> codes = {0xFEFF};
    for (wchar_t unit : soul::utf8::to_wstring(utf8)) codes.push_back(static_cast<unsigned>(unit));
    return codes;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(documents_with_a_byte_order_mark_reach_the_parser_in_their_encodings, engine_fixture) {
    // AddGroupAfterCurrent hands the parser UTF-8, PutElement UTF-16 big-endian with the mark.
    BSTR group = units(marked("<ticker><group name=\"caf\xC3\xA9\"><element key=\"a\"/></group></ticker>"));
    LONG result = 0;
    BOOST_TEST(object->AddGroupAfterCurrent(group, &result) == S_OK);
    BOOST_TEST(result == 1);
    // The UTF-8 name comes back as the single code unit U+00E9, with one trailing space after the
    // quoted name.
    BOOST_TEST(list_groups() == "\"caf<U+00E9>\" ");

    BSTR name = units(marked("caf\xC3\xA9"));  // after a mark: the rest as UTF-8
    BSTR element = units(marked("<element key=\"b\"><design>crawl \xE2\x82\xAC</design></element>"));
    BOOST_TEST(object->PutElement(name, element, &result) == S_OK);
    BOOST_TEST(result == 1);
    BSTR key = bstr("b");
    BSTR xml = nullptr;
    BOOST_TEST(object->GetElement(name, key, &xml) == S_OK);
    // The element's document comes back byte by byte: the euro sign as its three UTF-8 bytes.
    BOOST_TEST(shown_units(xml).find("<design>crawl <U+00E2><U+0082><U+00AC></design>") != std::string::npos,
               shown_units(xml));

    // GetGroupNames widens each byte of the name.
    VARIANT names;
    VariantInit(&names);
    BOOST_TEST(object->GetGroupNames(&names) == S_OK);
    // Unlike ListGroups, the é here appears as its two UTF-8 bytes C3 and A9, each widened to its
    // own unit.
    BOOST_TEST(shown(names) == "array@0[caf<U+00C3><U+00A9>]");
    VariantClear(&names);
    for (BSTR text : {group, name, element, key, xml}) SysFreeString(text);
}

BOOST_FIXTURE_TEST_CASE(next_element_with_its_time_to_live_and_clear_all, engine_fixture) {
    BSTR group = bstr("<ticker><group name=\"g\"><element key=\"k1\"><design>d</design></element></group></ticker>");
    LONG result = 0;
    BOOST_TEST(object->AddGroupAfterCurrent(group, &result) == S_OK);
    BOOST_TEST(result == 1);
    BSTR next = nullptr;
    BOOST_TEST(object->GetNextElement(&next) == S_OK);
    const std::string shown_next = shown_units(next);
    BOOST_TEST(shown_next.find("<element key=\"k1\">") == 0u, shown_next);
    BOOST_TEST(shown_next.size() >= 7u);
    // The next element's text starts with the element itself and ends with its time to live, which
    // is -1 for this element.
    BOOST_TEST(shown_next.substr(shown_next.size() - 7) == "TTL: -1", shown_next);
    SysFreeString(next);

    BOOST_TEST(object->ClearAll(&result) == S_OK);
    BOOST_TEST(result == 1);
    // After ClearAll no group is left to list.
    BOOST_TEST(list_groups() == "");
    BOOST_TEST(object->GetNextElement(&next) == S_OK);
    BOOST_TEST(next != nullptr);
    // With nothing queued, GetNextElement still succeeds and gives a non-null BSTR of length zero
    // rather than null.
    BOOST_TEST(SysStringLen(next) == 0u);
    SysFreeString(next);
    SysFreeString(group);
}
