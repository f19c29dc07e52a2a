// The host's font code is kept for the whole process, so each case here runs in a program of its
// own order: first an empty answer, then "DEFAULT".
#include "property_fixture.hpp"

#include <algorithm>

BOOST_FIXTURE_TEST_SUITE(element_font, scene_fixture)

BOOST_AUTO_TEST_CASE(an_empty_font_code_is_asked_for_and_warned_about_at_every_check) {
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "");
    BOOST_CHECK(!host_font_is_default());
    BOOST_CHECK(!host_font_is_default());
    BOOST_CHECK_EQUAL(log.text(),
                      "Warning: unknown font code , assuming UTF-8 or ascii.\n"
                      "Warning: unknown font code , assuming UTF-8 or ascii.\n");
}

BOOST_AUTO_TEST_CASE(values_go_to_a_default_font_host_as_latin1_once) {
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "DEFAULT");
    nuvhost::the_record().commands.clear();
    apply("(title,text,caf\xc3\xa9 \xe2\x82\xac)(logo,active,1)");
    BOOST_CHECK_EQUAL(nuvhost::text_field(nuvhost::geometry_of(title), "text"), "caf\xe9 ?");
    BOOST_CHECK(log.text().empty());
    // The host is asked for its font code once for all values.
    const std::vector<std::string>& sent = commands();
    BOOST_CHECK_EQUAL(std::count(sent.begin(), sent.end(), "1 MAIN*CONFIGURATION*FONT_CODE GET"), 1);
}

// When the group's own look at the font code found "DEFAULT" too, a value is still converted
// once: converting the Latin-1 text again would turn its letters beyond ASCII into "?".
BOOST_AUTO_TEST_CASE(a_value_is_converted_once_when_both_looks_say_default) {
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "DEFAULT");
    host_font_default = true;
    apply("(title,text,caf\xc3\xa9 \xe2\x82\xac)(slot,id,na\xc3\xafve)");
    BOOST_CHECK_EQUAL(nuvhost::text_field(nuvhost::geometry_of(title), "text"), "caf\xe9 ?");
    BOOST_CHECK_EQUAL(nuvhost::text_field(nuvhost::functions_of(slot)[0], "identifier"), "na\xefve");
}

BOOST_AUTO_TEST_SUITE_END()
