// The host stand-in's scene editing: a container added, copied or moved by mode (1 directly
// after the reference, 2 directly before it, 3 as its first child; a scene takes only 3, as its
// first top-level container) lands exactly there, and a refused edit leaves the tree as it was.
// A copy is a new subtree with handles and data of its own; a move keeps its handles.
#include <boost/test/unit_test.hpp>

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <string>
#include <vector>

namespace {

// main: T1 (A, B (B1, B2), C), T2; other: O.
struct edit_fixture {
    int scene, t1, a, b, b1, b2, c, t2, other, o;
    edit_fixture() {
        nuvhost::reset();
        scene = nuvhost::add_scene("main");
        t1 = nuvhost::add_container(scene, "T1");
        a = nuvhost::add_container(t1, "A");
        b = nuvhost::add_container(t1, "B");
        b1 = nuvhost::add_container(b, "B1");
        b2 = nuvhost::add_container(b, "B2");
        c = nuvhost::add_container(t1, "C");
        t2 = nuvhost::add_container(scene, "T2");
        other = nuvhost::add_scene("other");
        o = nuvhost::add_container(other, "O");
    }
    ~edit_fixture() { nuvhost::reset(); }

    int handle(std::string const& name) const {
        const struct {
            const char* name;
            int handle;
        } names[] = {{"main", scene}, {"T1", t1}, {"A", a},         {"B", b}, {"B1", b1},    {"B2", b2},
                     {"C", c},        {"T2", t2}, {"other", other}, {"O", o}, {"none", 9999}};
        for (auto const& n : names)
            if (name == n.name) return n.handle;
        BOOST_FAIL("no container " << name);
        return -1;
    }
};

// The containers below `first` and its following siblings as "name(children) name ...", walked
// through the host's navigation calls; every step is checked against the way back (level_up to
// the parent, prev to the sibling before), so a container filed in one list and pointing at
// another parent shows. A nameless container prints as "-".
std::string walk(int first, int parent) {
    std::string out;
    int before = -1;
    for (int h = first; h >= 0;) {
        const char* name = nullptr;
        _api__container_get_name(h, &name);
        out += (out.empty() ? "" : " ") + std::string(name ? name : "-");
        int up = h;
        _api__container_level_up(&up);
        if (up != parent) out += "<parent?>";
        int back = h;
        _api__container_prev(&back);
        if (back != before) out += "<prev?>";
        int down = h;
        if (_api__container_level_down(&down)) out += "(" + walk(down, h) + ")";
        before = h;
        _api__container_next(&h);
    }
    return out;
}

std::string tree(int scene) {
    std::vector<int> const top = nuvhost::children_of(scene);
    return top.empty() ? "" : walk(top.front(), -1);
}

// main, then other after a bar.
std::string both(edit_fixture const& f) {
    return tree(f.scene) + " | " + tree(f.other);
}

const char unchanged[] = "T1(A B(B1 B2) C) T2 | O";

// The scene whose "local" lookups an instance on the container gets.
int scene_seen_from(int container) {
    const int function = nuvhost::add_function(container, "Text");
    nuvhost::set_current_instance(function);
    const int seen = _api__get_sceneid_local("SCENE", 0);
    nuvhost::set_current_instance(-1);
    return seen;
}

// The scene whose top level holds the container's outermost ancestor.
int scene_holding(edit_fixture const& f, int container) {
    int top = container;
    while (nuvhost::parent_of(top) >= 0) top = nuvhost::parent_of(top);
    for (int scene : {f.scene, f.other})
        for (int h : nuvhost::children_of(scene))
            if (h == top) return scene;
    return -1;
}

// Every container of both scenes answers "local" lookups with the scene that holds it.
void check_scenes(edit_fixture const& f) {
    std::vector<int> todo;
    for (int scene : {f.scene, f.other})
        for (int h : nuvhost::children_of(scene)) todo.push_back(h);
    while (!todo.empty()) {
        const int h = todo.back();
        todo.pop_back();
        BOOST_TEST(scene_seen_from(h) == scene_holding(f, h), "scene of " << nuvhost::name_of(h));
        for (int child : nuvhost::children_of(h)) todo.push_back(child);
    }
}

struct edit_case {
    const char* reference;
    int mode;
    const char* tree;  // nullptr: the edit is refused
};

}  // namespace

BOOST_AUTO_TEST_CASE(add_places_an_empty_nameless_container_by_mode) {
    const edit_case cases[] = {
        {"A", 1, "T1(A - B(B1 B2) C) T2 | O"},
        {"C", 1, "T1(A B(B1 B2) C -) T2 | O"},
        {"B1", 1, "T1(A B(B1 - B2) C) T2 | O"},
        {"T1", 1, "T1(A B(B1 B2) C) - T2 | O"},
        {"T2", 1, "T1(A B(B1 B2) C) T2 - | O"},
        {"A", 2, "T1(- A B(B1 B2) C) T2 | O"},
        {"C", 2, "T1(A B(B1 B2) - C) T2 | O"},
        {"B2", 2, "T1(A B(B1 - B2) C) T2 | O"},
        {"T1", 2, "- T1(A B(B1 B2) C) T2 | O"},
        {"B", 3, "T1(A B(- B1 B2) C) T2 | O"},
        {"A", 3, "T1(A(-) B(B1 B2) C) T2 | O"},
        {"main", 3, "- T1(A B(B1 B2) C) T2 | O"},
        {"other", 3, "T1(A B(B1 B2) C) T2 | - O"},
        {"O", 1, "T1(A B(B1 B2) C) T2 | O -"},
        {"main", 1, nullptr},
        {"main", 2, nullptr},
        {"A", 0, nullptr},
        {"A", 4, nullptr},
        {"none", 3, nullptr},
    };
    for (edit_case const& k : cases) {
        BOOST_TEST_CONTEXT(k.reference << " mode " << k.mode) {
            edit_fixture f;
            int added = 12345;
            const int result = _api__container_add(f.handle(k.reference), &added, k.mode);
            BOOST_TEST(both(f) == (k.tree ? k.tree : unchanged));
            BOOST_TEST((result != 0) == (k.tree != nullptr));
            if (!k.tree) {
                BOOST_TEST(added == -1);
                continue;
            }
            BOOST_TEST(_api__object_valid(added));
            BOOST_TEST(nuvhost::children_of(added).empty());
            BOOST_TEST(nuvhost::geometry_of(added) == -1);
            check_scenes(f);
        }
    }
}

BOOST_AUTO_TEST_CASE(move_takes_the_container_with_its_subtree_and_handles) {
    const struct {
        const char* moved;
        edit_case to;
    } cases[] = {
        {"A", {"C", 1, "T1(B(B1 B2) C A) T2 | O"}},
        {"A", {"B", 1, "T1(B(B1 B2) A C) T2 | O"}},
        {"C", {"A", 1, "T1(A C B(B1 B2)) T2 | O"}},
        {"B1", {"B2", 1, "T1(A B(B2 B1) C) T2 | O"}},
        {"B", {"T2", 1, "T1(A C) T2 B(B1 B2) | O"}},
        {"B1", {"T1", 1, "T1(A B(B2) C) B1 T2 | O"}},
        {"C", {"A", 2, "T1(C A B(B1 B2)) T2 | O"}},
        {"A", {"C", 2, "T1(B(B1 B2) A C) T2 | O"}},
        {"B2", {"B1", 2, "T1(A B(B2 B1) C) T2 | O"}},
        {"T2", {"T1", 2, "T2 T1(A B(B1 B2) C) | O"}},
        {"B", {"O", 2, "T1(A C) T2 | B(B1 B2) O"}},
        {"C", {"B", 3, "T1(A B(C B1 B2)) T2 | O"}},
        {"B2", {"B", 3, "T1(A B(B2 B1) C) T2 | O"}},
        {"T2", {"A", 3, "T1(A(T2) B(B1 B2) C) | O"}},
        {"A", {"main", 3, "A T1(B(B1 B2) C) T2 | O"}},
        {"B", {"other", 3, "T1(A C) T2 | B(B1 B2) O"}},
        {"B", {"B1", 3, nullptr}},  // never below itself
        {"B", {"B", 1, nullptr}},
        {"T1", {"B2", 2, nullptr}},
        {"A", {"main", 1, nullptr}},
        {"A", {"other", 2, nullptr}},
        {"A", {"C", 0, nullptr}},
        {"A", {"C", 4, nullptr}},
        {"A", {"none", 1, nullptr}},
        {"none", {"C", 1, nullptr}},
    };
    for (auto const& k : cases) {
        BOOST_TEST_CONTEXT(k.moved << " to " << k.to.reference << " mode " << k.to.mode) {
            edit_fixture f;
            const int moved = f.handle(k.moved);
            std::vector<int> const children = moved == 9999 ? std::vector<int>{} : nuvhost::children_of(moved);
            const int result = _api__container_move(moved, f.handle(k.to.reference), k.to.mode);
            BOOST_TEST(both(f) == (k.to.tree ? k.to.tree : unchanged));
            BOOST_TEST((result != 0) == (k.to.tree != nullptr));
            if (moved == 9999) continue;
            // The same handles, before and after, whatever the outcome.
            BOOST_TEST(_api__object_valid(moved));
            BOOST_TEST(nuvhost::children_of(moved) == children, boost::test_tools::per_element());
            for (int h : children) BOOST_TEST(nuvhost::parent_of(h) == moved);
            check_scenes(f);
        }
    }
}

BOOST_AUTO_TEST_CASE(copy_places_a_new_subtree_and_leaves_the_source) {
    const struct {
        const char* source;
        edit_case to;
    } cases[] = {
        {"B", {"C", 1, "T1(A B(B1 B2) C B(B1 B2)) T2 | O"}},
        {"B", {"A", 1, "T1(A B(B1 B2) B(B1 B2) C) T2 | O"}},
        {"A", {"T1", 1, "T1(A B(B1 B2) C) A T2 | O"}},
        {"B", {"A", 2, "T1(B(B1 B2) A B(B1 B2) C) T2 | O"}},
        {"B2", {"B1", 2, "T1(A B(B2 B1 B2) C) T2 | O"}},
        {"B", {"O", 2, "T1(A B(B1 B2) C) T2 | B(B1 B2) O"}},
        {"B", {"T2", 3, "T1(A B(B1 B2) C) T2(B(B1 B2)) | O"}},
        {"B1", {"B", 3, "T1(A B(B1 B1 B2) C) T2 | O"}},
        {"B", {"B", 3, "T1(A B(B(B1 B2) B1 B2) C) T2 | O"}},  // into itself: the copy is taken first
        {"B", {"B1", 1, "T1(A B(B1 B(B1 B2) B2) C) T2 | O"}},
        {"B", {"B", 1, "T1(A B(B1 B2) B(B1 B2) C) T2 | O"}},
        {"T1", {"main", 3, "T1(A B(B1 B2) C) T1(A B(B1 B2) C) T2 | O"}},
        {"A", {"other", 3, "T1(A B(B1 B2) C) T2 | A O"}},
        {"A", {"main", 1, nullptr}},
        {"A", {"C", 0, nullptr}},
        {"A", {"C", 4, nullptr}},
        {"A", {"none", 3, nullptr}},
        {"none", {"C", 1, nullptr}},
    };
    for (auto const& k : cases) {
        BOOST_TEST_CONTEXT(k.source << " to " << k.to.reference << " mode " << k.to.mode) {
            edit_fixture f;
            const int result = _api__container_copy(f.handle(k.source), f.handle(k.to.reference), k.to.mode);
            BOOST_TEST(both(f) == (k.to.tree ? k.to.tree : unchanged));
            BOOST_TEST((result != 0) == (k.to.tree != nullptr));
            check_scenes(f);
        }
    }
}

// Everything the source carries comes along in the copy, under handles of its own: changing the
// copy leaves the source as it was. A move keeps every handle.
BOOST_FIXTURE_TEST_CASE(a_copy_owns_its_objects_and_a_move_keeps_them, edit_fixture) {
    nuvhost::define_builtin("Counter", {{"count", NUV_INT, 0, 0, 0}});
    const int text = nuvhost::add_geometry(b, "Text");
    nuvhost::set_text_field(text, "text", "source");
    const int counter = nuvhost::add_function(b1, "Counter");
    nuvhost::set_int_field(counter, "count", 7);
    nuvhost::make_nameless(b2);
    _api__container_set_active(b1, 0);
    int position = _api__get_objectid_from_id(b, "TRANSFORMATION*POSITION", 3);
    _api__set_position(position, 1, 2, 3);
    const float box[6] = {-1, -2, -3, 4, 5, 6};
    nuvhost::set_bounding_box(b, box);

    BOOST_REQUIRE(_api__container_copy(b, c, 1));
    std::vector<int> const top = nuvhost::children_of(t1);
    BOOST_REQUIRE_EQUAL(top.size(), 4u);
    const int copy = top[3];
    std::vector<int> const copied = nuvhost::children_of(copy);
    BOOST_REQUIRE_EQUAL(copied.size(), 2u);
    for (int h : {copy, copied[0], copied[1]})
        for (int original : {a, b, b1, b2, c, t1, t2}) BOOST_TEST(h != original);
    BOOST_TEST(both(*this) == "T1(A B(B1 -) C B(B1 -)) T2 | O");
    BOOST_TEST(nuvhost::is_active(copied[0]) == false);
    BOOST_TEST(nuvhost::is_active(copied[1]) == true);
    BOOST_TEST(nuvhost::position_of(copy) == (std::vector<float>{1, 2, 3}), boost::test_tools::per_element());
    float got[6] = {};
    BOOST_TEST(_api__container_get_bounding_box(copy, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]));
    BOOST_TEST(std::vector<float>(got, got + 6) == std::vector<float>(box, box + 6), boost::test_tools::per_element());

    const int copied_text = nuvhost::geometry_of(copy);
    BOOST_REQUIRE(copied_text >= 0);
    BOOST_TEST(copied_text != text);
    BOOST_TEST(nuvhost::text_field(copied_text, "text") == "source");
    std::vector<int> const copied_functions = nuvhost::functions_of(copied[0]);
    BOOST_REQUIRE_EQUAL(copied_functions.size(), 1u);
    BOOST_TEST(copied_functions[0] != counter);
    BOOST_TEST(nuvhost::int_field(copied_functions[0], "count") == 7);

    nuvhost::set_text_field(copied_text, "text", "copy");
    nuvhost::set_int_field(copied_functions[0], "count", 8);
    _api__set_position(_api__get_objectid_from_id(copy, "TRANSFORMATION*POSITION", 3), 9, 9, 9);
    _api__container_set_name(copied[0], "changed");
    BOOST_TEST(nuvhost::text_field(text, "text") == "source");
    BOOST_TEST(nuvhost::int_field(counter, "count") == 7);
    BOOST_TEST(nuvhost::position_of(b) == (std::vector<float>{1, 2, 3}), boost::test_tools::per_element());
    BOOST_TEST(nuvhost::name_of(b1) == "B1");

    // Deleting the copy's contents leaves the source's.
    BOOST_TEST(_api__container_delete_under(copy));
    BOOST_TEST(!_api__object_valid(copied[0]));
    BOOST_TEST(_api__object_valid(b1));
    BOOST_TEST(nuvhost::int_field(counter, "count") == 7);

    // A move: the same container, geometry and function handles in the new place.
    BOOST_REQUIRE(_api__container_move(b, t2, 3));
    BOOST_TEST(both(*this) == "T1(A C B) T2(B(B1 -)) | O");
    BOOST_TEST(nuvhost::geometry_of(b) == text);
    BOOST_TEST(nuvhost::functions_of(b1) == std::vector<int>{counter}, boost::test_tools::per_element());
    BOOST_TEST(nuvhost::position_of(b) == (std::vector<float>{1, 2, 3}), boost::test_tools::per_element());
}
