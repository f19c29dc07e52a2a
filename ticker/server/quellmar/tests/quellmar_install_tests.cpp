// What the installation puts beside the program: the service's own product information files,
// in the build tree and installed into a temporary prefix by the install rules of the program's
// folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <boost/test/unit_test.hpp>

#include "support/private_folder.h"

namespace {

const char service_purpose[] = "purpose=ticker service: keeps named tickers and hands their elements to the renderer\n";

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both product information files of the folder name the service, not another program.
void check_product_files(std::string const& folder) {
    for (const char* name : {"ticker.ini", "info.ini"}) {
        BOOST_TEST_CONTEXT(folder << "/" << name) {
            const std::string text = file_text(folder + "/" + name);
            BOOST_TEST(text.find("ProductVersion=") == 0, text);
            BOOST_TEST(text.find(service_purpose) != std::string::npos, text);
        }
    }
}

}  // namespace

BOOST_AUTO_TEST_CASE(the_product_files_beside_the_program_are_the_services_own) {
    check_product_files(std::filesystem::path(QUELLMAR).parent_path().string());

    private_folder prefix("quellmar-install");
    const std::string command = std::string("'") + CMAKE_COMMAND + "' -DCMAKE_INSTALL_PREFIX='" + prefix.root +
                                "' -P '" + QUELLMAR_INSTALL_SCRIPT + "' > '" + prefix.path("install.out") + "' 2>&1";
    BOOST_TEST_REQUIRE(std::system(command.c_str()) == 0, file_text(prefix.path("install.out")));
    BOOST_TEST_REQUIRE(std::filesystem::exists(prefix.path("lib/quellmar/quellmar")));
    BOOST_TEST_REQUIRE(std::filesystem::exists(prefix.path("lib/quellmar/quellmar_service")));
    check_product_files(prefix.path("lib/quellmar"));
}
