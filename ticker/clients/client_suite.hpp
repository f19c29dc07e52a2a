// The Boost.Test suite of a COM client program: the suite "nuv ticker service test" holding the
// program's one case, run by the runner with the program's arguments (the suite does not read
// them). For main only.
#pragma once

#include <boost/test/unit_test.hpp>

namespace client_suite {

struct one_case {
    void (*function)();
    const char* name;
};

inline one_case& registered() {
    static one_case the_case = {nullptr, ""};
    return the_case;
}

inline boost::unit_test::test_suite* init_unit_test_suite(int, char*[]) {
    boost::unit_test::test_suite* suite = BOOST_TEST_SUITE("nuv ticker service test");
    suite->add(boost::unit_test::make_test_case(registered().function, registered().name, __FILE__, __LINE__));
    return suite;
}

// The dynamic Boost.Test library calls an initialisation function without arguments.
inline bool init_test_module() {
    boost::unit_test::master_test_suite_t& master = boost::unit_test::framework::master_test_suite();
    master.add(init_unit_test_suite(master.argc, master.argv));
    return true;
}

// Runs the suite with `function` registered under `name`; the runner's exit code.
inline int run(int argc, char* argv[], void (*function)(), const char* name) {
    registered() = {function, name};
    return boost::unit_test::unit_test_main(&init_test_module, argc, argv);
}

}  // namespace client_suite
