// The entry point of every test program made by quellmar_add_test: runs Boost.Test (the shared
// library) with the master suite named after the program, as BOOST_TEST_MODULE would name it.
// The test sources define no module of their own, so they all compile alike and share one
// precompiled header (cmake/test_precompiled.h). Runs on the program's main thread.
#include <boost/test/unit_test.hpp>

#include <string>

namespace {

std::string program_name = "tests";

bool init_test_module() {
    boost::unit_test::framework::master_test_suite().p_name.value = program_name;
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 0 && argv[0] != nullptr) {
        const std::string path = argv[0];
        program_name = path.substr(path.find_last_of('/') + 1);
    }
    return boost::unit_test::unit_test_main(&init_test_module, argc, argv);
}
