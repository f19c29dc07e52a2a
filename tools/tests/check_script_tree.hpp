// A git tree of its own, in a private folder, holding one of the check scripts of tools/: the
// tests of the checks write tracked files into it and run the script there. One test's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "support/private_folder.h"

struct check_script_tree : private_folder {
    // The script at `script` becomes tools/`name` of a new git tree.
    check_script_tree(std::string const& name, std::string const& script) : private_folder(name) {
        std::filesystem::create_directories(path("tools"));
        std::filesystem::copy_file(script, path("tools/" + name));
        BOOST_REQUIRE_EQUAL(run("/usr/bin/git", {"-C", root, "init", "-q"})->exit_code, 0);
    }

    void write_file(std::string const& name, std::string const& text) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name)) << text;
    }

    // Runs the program to its end; its output and error stay in the folder.
    std::unique_ptr<child_process> run(std::string const& program, std::vector<std::string> const& arguments) {
        auto process = std::make_unique<child_process>(program, arguments, path("out"), path("err"));
        BOOST_REQUIRE_MESSAGE(process->wait_for_exit(std::chrono::seconds(60)), program << " did not end");
        return process;
    }

    // Adds every file to git and runs tools/`name` with perl.
    std::unique_ptr<child_process> check(std::string const& name) {
        BOOST_REQUIRE_EQUAL(run("/usr/bin/git", {"-C", root, "add", "-A"})->exit_code, 0);
        return run("/usr/bin/perl", {path("tools/" + name)});
    }
};
