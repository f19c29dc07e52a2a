// The dispatch rows made from the host's table: each names the function whose number it holds,
// and a test's fail() reaches the function by that name.
#include <boost/test/unit_test.hpp>

#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "table_rows.hpp"
#include "value_store.hpp"

#include <set>
#include <string>

BOOST_AUTO_TEST_CASE(each_row_names_the_function_of_its_number) {
    using nuvhost::rows::table;
    BOOST_TEST_REQUIRE(table.row_count > 0u);
    std::set<int> seen;
    for (std::size_t i = 0; i < table.row_count; ++i) {
        auto const& r = table.rows[i];
        BOOST_TEST_REQUIRE(static_cast<std::size_t>(r.id) < nuvhost::host_function_count);
        BOOST_TEST(std::string(r.name) == nuvhost::host_functions[r.id].name);
        BOOST_TEST(seen.insert(r.id).second, r.name << " has two rows");
    }
}

BOOST_AUTO_TEST_CASE(fail_reaches_a_dispatched_function_by_its_name) {
    nuvhost::reset();
    int container = nuvhost::add_object("container");
    nuvhost::fail("_api__container_set_visible");
    BOOST_TEST(_api__container_set_visible(container, 0) == 0);
    BOOST_TEST(_api__container_set_pickable(container, 0) == 1);
    BOOST_TEST(nuvhost::calls_of("_api__container_set_visible") == 1u);
    nuvhost::reset();
}
