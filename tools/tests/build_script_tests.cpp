// tools/build from outside, in a tree of its own whose PATH holds a cmake that writes down how and
// where it was called (and, when asked, a ninja): when a tree is configured, with which generator
// and options, and that a configured tree is only checked and built.
#include <boost/test/unit_test.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/environment_value.h"
#include "support/private_folder.h"

namespace {

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every occurrence of the text replaced by another.
std::string replaced(std::string text, std::string const& from, std::string const& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A tree with tools/build and a folder of programs that is its whole PATH: a cmake that adds a
// line to "calls" (its arguments, and whether it ran in the build folder), an nproc that says 3,
// and the programs the script needs.
struct build_fixture : private_folder {
    build_fixture() : private_folder("build-script") {
        std::filesystem::create_directories(path("tools"));
        std::filesystem::create_directories(path("bin"));
        std::filesystem::copy_file(BUILD_SCRIPT, path("tools/build"));
        write_script("bin/cmake", "case \"$(pwd)\" in '" + path("build") + "'|'" + path("build-asan") +
                                      "') where=build ;; *) where=elsewhere ;; esac\n"
                                      "echo \"cmake $* ($where)\" >> '" +
                                      path("calls") + "'\n");
        write_script("bin/nproc", "echo 3\n");
        for (const char* program : {"bash", "dirname", "grep"})
            std::filesystem::create_symlink(std::string("/bin/") + program, path(std::string("bin/") + program));
    }

    void write_script(std::string const& name, std::string const& body) {
        std::ofstream(path(name)) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path(name), std::filesystem::perms::owner_all);
    }

    void write_file(std::string const& name, std::string const& text) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name)) << text;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(build_script, build_fixture)

// A tree is configured only when it has no cache, no build file or not the options asked for; a
// new one with Ninja when it is installed. A configured make tree is checked from its own folder
// (the check's file and paths are relative to it), a Ninja tree checks itself.
BOOST_AUTO_TEST_CASE(a_tree_is_configured_once_and_then_only_built) {
    const struct {
        const char* situation;
        bool ninja;
        std::vector<std::string> files;  // made in the tree before the run, each "NAME=TEXT"
        std::vector<std::string> arguments;
        std::string calls, directory;
    } rows[] = {
        {"a new tree, Ninja installed",
         true,
         {},
         {"--target=walkthrough"},
         "cmake -S TREE -B TREE/build -G Ninja (elsewhere)\ncmake --build TREE/build -j 3 --target walkthrough "
         "(elsewhere)\n",
         "TREE/build"},
        {"a new tree, no Ninja",
         false,
         {},
         {},
         "cmake -S TREE -B TREE/build (elsewhere)\ncmake --build TREE/build -j 3 (elsewhere)\n",
         "TREE/build"},
        {"a make tree",
         true,
         {"build/CMakeCache.txt=", "build/Makefile="},
         {"--target=quellmar", "--target=nuv"},
         "cmake -S TREE -B . --check-build-system CMakeFiles/Makefile.cmake 0 (build)\ncmake --build TREE/build -j 3 "
         "--target quellmar --target nuv (elsewhere)\n",
         "TREE/build"},
        {"a Ninja tree",
         false,
         {"build/CMakeCache.txt=", "build/build.ninja="},
         {},
         "cmake --build TREE/build -j 3 (elsewhere)\n",
         "TREE/build"},
        {"a cache whose configuration did not finish",
         true,
         {"build/CMakeCache.txt="},
         {},
         "cmake -S TREE -B TREE/build (elsewhere)\ncmake --build TREE/build -j 3 (elsewhere)\n",
         "TREE/build"},
        {"a sanitizer the tree was not configured with",
         true,
         {"build-asan/CMakeCache.txt=QUELLMAR_SANITIZE_ADDRESS:BOOL=OFF\n", "build-asan/build.ninja="},
         {"--sanitize=address"},
         "cmake -S TREE -B TREE/build-asan -DQUELLMAR_SANITIZE_ADDRESS=ON (elsewhere)\ncmake --build TREE/build-asan "
         "-j 3 (elsewhere)\n",
         "TREE/build-asan"},
        {"the sanitizer the tree was configured with",
         true,
         {"build-asan/CMakeCache.txt=QUELLMAR_SANITIZE_ADDRESS:BOOL=ON\n", "build-asan/build.ninja="},
         {"--sanitize=address"},
         "cmake --build TREE/build-asan -j 3 (elsewhere)\n",
         "TREE/build-asan"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.situation) {
            std::error_code ignored;
            std::filesystem::remove_all(path("build"), ignored);
            std::filesystem::remove_all(path("build-asan"), ignored);
            std::filesystem::remove(path("bin/ninja"), ignored);
            std::ofstream(path("calls"), std::ios::trunc).close();
            if (row.ninja) write_script("bin/ninja", "exit 0\n");
            for (std::string const& file : row.files) {
                const auto equals = file.find('=');
                write_file(file.substr(0, equals), file.substr(equals + 1));
            }
            environment_value programs("PATH", path("bin").c_str());
            child_process script(path("tools/build"), row.arguments, path("out"), path("err"));
            BOOST_REQUIRE_MESSAGE(script.wait_for_exit(std::chrono::seconds(30)), "tools/build did not end");
            BOOST_TEST(script.exit_code == 0, script.err());
            BOOST_TEST(replaced(file_text(path("calls")), root, "TREE") == row.calls);
            BOOST_TEST(replaced(script.out(), root, "TREE") == row.directory + "\n");
        }
    }
}

BOOST_AUTO_TEST_SUITE_END()
