#include "property_fixture.hpp"

#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

BOOST_FIXTURE_TEST_SUITE(element_properties, scene_fixture)

// First of the program: the run number is drawn at the first data variable of the process.
BOOST_AUTO_TEST_CASE(the_run_number_leaves_the_c_generator_alone) {
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    apply("(logo,QSVariable,1)");
    BOOST_CHECK_EQUAL(std::rand(), expected);
    // The process's first variable is numbered 0.
    const std::string define = dispatches().at(0);
    BOOST_CHECK_EQUAL(define.substr(define.size() - 2), "_0");
}

BOOST_AUTO_TEST_CASE(element_wide_settings_read_integers_and_look_no_part_up) {
    Element e = apply("(nowhere,minSpacing,12abc)(nowhere,padding,-4)(nowhere,duration,75)");
    BOOST_CHECK_EQUAL(e.minSpacing, 12.0f);
    BOOST_CHECK_EQUAL(e.padding, -4.0f);
    BOOST_CHECK_EQUAL(e.duration, 75);
    BOOST_CHECK(reports.empty());
    BOOST_CHECK(log.text().empty());
}

BOOST_AUTO_TEST_CASE(commands_of_the_element) {
    Element e = apply("(x,onEnter,A one)(x,onInside,I)(x,onEnter,B two)(x,onExit,E)(P,control,V)");
    const std::string copyRef = "#" + std::to_string(copy);
    std::vector<std::string> sent(commands().begin(), commands().end());
    sent.erase(std::remove(sent.begin(), sent.end(), "1 MAIN*CONFIGURATION*FONT_CODE GET"), sent.end());
    std::vector<std::string> expected{"1 " + copyRef + "*FUNCTION*Cormant*in SET ON P SET V", "A one", "B two"};
    BOOST_CHECK_EQUAL_COLLECTIONS(sent.begin(), sent.end(), expected.begin(), expected.end());
    BOOST_CHECK(e.onEnter.empty());
    BOOST_CHECK_EQUAL(e.onInside.size(), 1u);
    BOOST_CHECK_EQUAL(e.onExit.size(), 1u);
}

BOOST_AUTO_TEST_CASE(parts_are_found_in_the_copy_then_in_the_scene_or_reported) {
    apply("(title,text,Hello)(Elsewhere,text,There)(ghost,text,Lost)(logo,colour,red)");
    BOOST_CHECK_EQUAL(nuvhost::text_field(nuvhost::geometry_of(title), "text"), "Hello");
    BOOST_CHECK_EQUAL(nuvhost::text_field(nuvhost::geometry_of(elsewhere), "text"), "There");
    std::vector<std::string> expected{"Part 'ghost' not found", "Unrecognized attribute 'colour'"};
    BOOST_CHECK_EQUAL_COLLECTIONS(reports.begin(), reports.end(), expected.begin(), expected.end());
    BOOST_CHECK_EQUAL(log.text(), "property setting failed\n");
}

BOOST_AUTO_TEST_CASE(plug_in_fields_geometry_and_active_flag) {
    apply("(slot,id,ID7)(slot,lorquin,/a/b)(slot,trovisk,/c)(logo,geometry,cube)(logo,active,0)");
    std::vector<int> functions = nuvhost::functions_of(slot);
    BOOST_REQUIRE_EQUAL(functions.size(), 3u);
    BOOST_CHECK_EQUAL(nuvhost::text_field(functions[0], "identifier"), "ID7");
    BOOST_CHECK_EQUAL(nuvhost::text_field(functions[1], "locator"), "/a/b");
    BOOST_CHECK_EQUAL(nuvhost::text_field(functions[2], "locator"), "/c");
    BOOST_CHECK(nuvhost::geometry_of(logo) >= 0);
    BOOST_CHECK(!nuvhost::is_active(logo));
}

BOOST_AUTO_TEST_CASE(data_variables_are_defined_once_and_copied_or_linked) {
    // The first variable of the process on a part without a data-variable function.
    apply("(logo,QSVariable,42)");
    std::vector<int> functions = nuvhost::functions_of(logo);
    BOOST_REQUIRE_EQUAL(functions.size(), 1u);
    const int form = functions[0];
    std::vector<std::string> d = dispatches();
    BOOST_REQUIRE_EQUAL(d.size(), 3u);
    const std::string formRef = std::to_string(form) + " FIEL ";
    BOOST_REQUIRE_EQUAL(d[0].compare(0, formRef.size(), formRef), 0);
    const std::string name = d[0].substr(formRef.size());
    BOOST_CHECK_EQUAL(name.compare(0, 19, "scroller_qs_object_"), 0);
    const std::size_t numberAt = name.rfind('_') + 1;
    const std::string prefix = name.substr(0, numberAt);
    const int number = std::stoi(name.substr(numberAt));
    const std::string quastor = d[1].substr(0, d[1].find(' '));
    BOOST_CHECK_EQUAL(d[1], quastor + " LINK ~" + name + ";");
    BOOST_CHECK_EQUAL(d[2], quastor + " COPY " + name + "=42;");

    // The host keeps the name in the field: the next value reuses the variable.
    nuvhost::set_text_field(form, "FieldName", name);
    nuvhost::the_record().dispatches.clear();
    apply("(logo,QSVarCopy,43)");
    d = dispatches();
    std::vector<std::string> again{quastor + " LINK ~" + name + ";", quastor + " COPY " + name + "=43;"};
    BOOST_CHECK_EQUAL_COLLECTIONS(d.begin(), d.end(), again.begin(), again.end());

    // A linked object variable is declared with its type first.
    const int node = nuvhost::add_function(title, "Quastornode");
    nuvhost::set_text_field(node, "TypeStr", "T");
    nuvhost::the_record().dispatches.clear();
    apply("(title,QSVarLink,src)");
    d = dispatches();
    const std::string next = prefix + std::to_string(number + 1);
    std::vector<std::string> linked{quastor + " DATA T:" + next + "={};", std::to_string(node) + " FIEL " + next,
                                    quastor + " LINK " + next + "=src;"};
    BOOST_CHECK_EQUAL_COLLECTIONS(d.begin(), d.end(), linked.begin(), linked.end());
}

BOOST_AUTO_TEST_CASE(material_holders_are_made_once_under_the_cache) {
    nuvutil::container(logo).create_material("MATERIAL*plain");
    apply("(logo,material,red)");
    std::vector<int> held = nuvhost::children_of(cache);
    BOOST_REQUIRE_EQUAL(held.size(), 1u);
    BOOST_CHECK_EQUAL(nuvhost::name_of(held[0]), "MATERIAL_red");
    BOOST_CHECK(!nuvhost::is_active(held[0]));
    apply("(title,material,red)(logo,texture,wood)");
    held = nuvhost::children_of(cache);
    BOOST_REQUIRE_EQUAL(held.size(), 2u);
    BOOST_CHECK_EQUAL(nuvhost::name_of(held[0]), "IMAGE_wood");
    int material = -1, texture = -1;
    BOOST_CHECK(_api__container_get_material(title, &material));  // the holder's own material
    BOOST_CHECK(_api__container_get_texture(logo, &texture));
}

BOOST_AUTO_TEST_SUITE_END()
