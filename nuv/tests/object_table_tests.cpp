// The host's object table: a handle is given once, so a retired or cleared-away object's handle
// finds nothing for good, even after further objects are made; an object is found only as the
// kind it was made with; at() refuses a handle that is not live rather than making an object up.
#include <boost/test/unit_test.hpp>

#include "object_table.hpp"

#include <set>
#include <stdexcept>
#include <vector>

using nuvhost::kind;
using nuvhost::object_table;

namespace {

// A scene, a container and a position, made in that order.
struct table_fixture {
    object_table table;
    int scene = table.make(kind::scene);
    int container = table.make(kind::container);
    int position = table.make(kind::position);
};

// Whether the handle finds nothing, whichever way it is asked.
bool finds_nothing(object_table& table, int handle, kind k) {
    bool thrown = false;
    try {
        table.at(handle);
    } catch (std::out_of_range const&) {
        thrown = true;
    }
    return !table.find(handle, k) && !table.any(handle) && thrown;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(an_object_is_found_only_as_the_kind_it_was_made_with, table_fixture) {
    BOOST_TEST(table.find(container, kind::container) == &table.at(container));
    BOOST_TEST(table.any(container) == &table.at(container));
    for (kind other : {kind::scene, kind::position, kind::geometry, kind::pool_item})
        BOOST_TEST(!table.find(container, other));
    BOOST_TEST(table.find(scene, kind::scene));
    BOOST_TEST(!table.find(scene, kind::container));
}

BOOST_FIXTURE_TEST_CASE(a_retired_handle_stays_invalid_and_is_never_given_again, table_fixture) {
    table.at(container).name = "gone";
    table.retire(container);
    BOOST_TEST(finds_nothing(table, container, kind::container));
    table.retire(container);  // again: nothing changes
    table.retire(9999);       // never given: nothing changes
    BOOST_TEST(table.find(scene, kind::scene));
    BOOST_TEST(table.find(position, kind::position));

    std::set<int> given = {scene, container, position};
    for (int i = 0; i < 50; ++i) {
        int handle = table.make(kind::container);
        BOOST_TEST(given.insert(handle).second);
        if (i % 2) table.retire(handle);
    }
    BOOST_TEST(finds_nothing(table, container, kind::container));
}

BOOST_FIXTURE_TEST_CASE(clearing_keeps_the_old_handles_invalid, table_fixture) {
    table.clear();
    for (int handle : {scene, container, position}) BOOST_TEST(finds_nothing(table, handle, kind::scene));
    int after = table.make(kind::scene);
    BOOST_TEST(after > position);
    BOOST_TEST(finds_nothing(table, scene, kind::scene));
    BOOST_TEST(table.live(kind::scene) == std::vector<int>{after});
}

BOOST_AUTO_TEST_CASE(at_never_makes_an_object_up) {
    object_table table;
    for (int handle : {-1, 0, 1, 7}) {
        BOOST_CHECK_THROW(table.at(handle), std::out_of_range);
        BOOST_TEST(finds_nothing(table, handle, kind::scene));
    }
    BOOST_TEST(table.live(kind::scene).empty());
    BOOST_TEST(table.first_live(kind::scene) == -1);
}

BOOST_FIXTURE_TEST_CASE(the_live_objects_of_a_kind_in_the_order_they_were_made, table_fixture) {
    int second = table.make(kind::scene);
    int third = table.make(kind::scene);
    BOOST_TEST(table.live(kind::scene) == (std::vector<int>{scene, second, third}));
    BOOST_TEST(table.first_live(kind::scene) == scene);
    table.retire(scene);
    BOOST_TEST(table.live(kind::scene) == (std::vector<int>{second, third}));
    BOOST_TEST(table.first_live(kind::scene) == second);
    BOOST_TEST(table.live(kind::container) == std::vector<int>{container});
    BOOST_TEST(table.live(kind::camera).empty());
}
