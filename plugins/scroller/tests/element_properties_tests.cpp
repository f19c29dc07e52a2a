#include "property_fixture.hpp"

#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

BOOST_FIXTURE_TEST_SUITE(applying_properties, scene_fixture)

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
    const std::string copy_ref = "#" + std::to_string(copy);
    std::vector<std::string> sent(commands().begin(), commands().end());
    sent.erase(std::remove(sent.begin(), sent.end(), "1 MAIN*CONFIGURATION*FONT_CODE GET"), sent.end());
    std::vector<std::string> expected{"1 " + copy_ref + "*FUNCTION*Cormant*in SET ON P SET V", "A one", "B two"};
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
    const std::string form_ref = std::to_string(form) + " FIEL ";
    BOOST_REQUIRE_EQUAL(d[0].compare(0, form_ref.size(), form_ref), 0);
    const std::string name = d[0].substr(form_ref.size());
    BOOST_CHECK_EQUAL(name.compare(0, 19, "scroller_qs_object_"), 0);
    const std::size_t number_at = name.rfind('_') + 1;
    const std::string prefix = name.substr(0, number_at);
    const int number = std::stoi(name.substr(number_at));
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

namespace {

// A material's values as the host keeps them: colour, ambient, diffuse, emission, specular (three
// each), alpha, shininess, lighting flag.
std::vector<float> material_values(int material) {
    std::vector<float> v(18, -1.0f);
    _api__get_material_color(material, &v[0], &v[1], &v[2]);
    _api__get_material_ambient(material, &v[3], &v[4], &v[5]);
    _api__get_material_diffuse(material, &v[6], &v[7], &v[8]);
    _api__get_material_emission(material, &v[9], &v[10], &v[11]);
    _api__get_material_specular(material, &v[12], &v[13], &v[14]);
    _api__get_material_alpha(material, &v[15]);
    _api__get_material_shininess(material, &v[16]);
    int lit = -1;
    _api__get_material_enlighted(material, &lit);
    v[17] = static_cast<float>(lit);
    return v;
}

int material_of(int container) {
    int material = -1;
    _api__container_get_material(container, &material);
    return material;
}

}  // namespace

// A part with a material of its own takes the holder's colour and lighting flag, and, when the
// holder's material is lit, its ambient, diffuse, emission, specular, alpha and shininess too. A
// part without a material is given the holder's material itself, with its lighting flag.
BOOST_AUTO_TEST_CASE(a_material_is_copied_as_far_as_its_lighting_asks) {
    const struct {
        const char* name;
        int lit;
        std::vector<float> want;  // the part's own material afterwards
    } rows[] = {{"lit", 1, {0.1f, 0.2f, 0.3f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.5f, 30, 1}},
                {"unlit", 0, {0.1f, 0.2f, 0.3f, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0.25f, 9, 0}}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const int holder = nuvhost::add_container(scene, std::string("MATERIAL_") + row.name);
            _api__container_create_material(holder, "MATERIAL*source");
            const int m = material_of(holder);
            _api__set_material_color(m, 0.1f, 0.2f, 0.3f);
            _api__set_material_ambient(m, 1, 2, 3);
            _api__set_material_diffuse(m, 4, 5, 6);
            _api__set_material_emission(m, 7, 8, 9);
            _api__set_material_specular(m, 10, 11, 12);
            _api__set_material_alpha(m, 0.5f);
            _api__set_material_shininess(m, 30);
            _api__set_material_enlighted(m, row.lit);

            // The part's own material, all 9 but for its alpha and a lighting flag of its own.
            const int part = nuvhost::add_container(copy, std::string("part_") + row.name);
            _api__container_create_material(part, "MATERIAL*own");
            const int own = material_of(part);
            for (auto set : {_api__set_material_ambient, _api__set_material_diffuse, _api__set_material_emission,
                             _api__set_material_specular, _api__set_material_color})
                set(own, 9, 9, 9);
            _api__set_material_alpha(own, 0.25f);
            _api__set_material_shininess(own, 9);
            _api__set_material_enlighted(own, 1 - row.lit);

            const int bare = nuvhost::add_container(copy, std::string("bare_") + row.name);

            // Both parts are found in the scene, outside the element's own parts.
            apply(std::string("(part_") + row.name + ",material," + row.name + ")(bare_" + row.name + ",material," +
                  row.name + ")");
            BOOST_CHECK_EQUAL(material_of(part), own);
            BOOST_CHECK(material_values(own) == row.want);
            BOOST_CHECK(material_values(m) == (std::vector<float>{0.1f, 0.2f, 0.3f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                  12, 0.5f, 30, static_cast<float>(row.lit)}));
            BOOST_CHECK_EQUAL(material_of(bare), m);
        }
    }
}

// A new image holder takes the map and wrap types of the texture the part had; a holder found
// again keeps the types it was made with, whatever the next part has.
BOOST_AUTO_TEST_CASE(an_image_holder_takes_the_first_parts_texture_types) {
    _api__container_create_texture(logo, "IMAGE*old");
    int old = -1;
    _api__container_get_texture(logo, &old);
    _api__set_texture_map_type(old, 3);
    _api__set_texture_wrap_type(old, 2);
    _api__container_create_texture(title, "IMAGE*other");
    int other = -1;
    _api__container_get_texture(title, &other);
    _api__set_texture_map_type(other, 5);
    _api__set_texture_wrap_type(other, 6);

    apply("(logo,texture,wood)(title,texture,wood)(slot,texture,stone)");
    const auto types = [](int container) {
        int texture = -1, map = -1, wrap = -1;
        _api__container_get_texture(container, &texture);
        _api__get_texture_map_type(texture, &map);
        _api__get_texture_wrap_type(texture, &wrap);
        return std::make_tuple(texture, map, wrap);
    };
    const int wood = in_scene("IMAGE_wood", cache), stone = in_scene("IMAGE_stone", cache);
    BOOST_REQUIRE(wood >= 0 && stone >= 0);
    BOOST_CHECK(types(wood) == std::make_tuple(std::get<0>(types(wood)), 3, 2));
    BOOST_CHECK(types(logo) == types(wood));
    BOOST_CHECK(types(title) == types(wood));
    BOOST_CHECK(types(slot) == types(stone));
    BOOST_CHECK(std::get<1>(types(stone)) == 0 && std::get<2>(types(stone)) == 0);
}

// "geometry" gives the part the host's geometry of that name; "active" reads its value as C does.
BOOST_AUTO_TEST_CASE(a_geometry_by_its_host_path_and_the_active_flag_as_an_integer) {
    nuvhost::the_record().journal.clear();
    _api__container_set_active(slot, 0);
    apply("(logo,geometry,cube)(logo,active,0)(slot,active,1st)");
    const std::vector<std::string>& journal = nuvhost::the_record().journal;
    BOOST_CHECK(std::find(journal.begin(), journal.end(),
                          "container_create_geometry " + std::to_string(logo) + " GEOM*cube") != journal.end());
    BOOST_CHECK(!nuvhost::is_active(logo));
    BOOST_CHECK(nuvhost::is_active(slot));
}

BOOST_AUTO_TEST_SUITE_END()
