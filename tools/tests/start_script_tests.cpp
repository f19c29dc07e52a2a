// tools/start from outside, in a tree of stand-ins that write down how they were called: the
// set-up and the build script, and a quellmar that says whether another instance runs. What is
// run, in which order, and what the script says about the named objects, as root and as another
// account.
#include <boost/test/unit_test.hpp>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool holds(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// A group number with no entry in the group database.
gid_t nameless_group() {
    gid_t group = 4242;
    while (::getgrgid(group) != nullptr) ++group;
    return group;
}

struct finished {
    int code;
    std::string calls, out, err;
};

// A tree with tools/start and its stand-ins. Every stand-in adds a line to "calls"; the build
// stand-in makes the program when it is missing; the program answers --help as quellmar does,
// with "already running" while the file "running" exists.
struct start_fixture : private_folder {
    start_fixture() : private_folder("start-script") {
        // Open to every account, so that the script can run as another one too.
        std::filesystem::permissions(root, std::filesystem::perms::all);
        std::filesystem::create_directories(path("tools"));
        std::filesystem::copy_file(START_SCRIPT, path("tools/start"));
        write_script("tools/setup", "echo setup >> '" + path("calls") + "'\n");
        write_script("tools/build", "echo \"build $*\" >> '" + path("calls") + "'\n" + "[ -x '" + program() +
                                        "' ] || { mkdir -p '" + path("build/ticker/server/quellmar") + "' && cp '" +
                                        path("quellmar") + "' '" + program() + "'; }\n" + "echo building >&2\n" +
                                        "echo '" + path("build") + "'\n");
        write_script("quellmar", "echo \"quellmar $*\" >> '" + path("calls") + "'\n" +
                                     "case \"$1\" in\n"
                                     "  --help) if [ -e '" +
                                     path("running") +
                                     "' ]; then\n"
                                     "      echo 'An instance of Nuv|Ticker Service is already running.' >&2\n"
                                     "    else echo 'Allowed options:'; fi\n"
                                     "    exit 1 ;;\n"
                                     "  --RegServer) exit 0 ;;\n"
                                     "esac\n"
                                     "echo 'Ready: tickertalk on port 6301'\n");
        std::ofstream(path("calls")).close();
        std::filesystem::permissions(path("calls"), std::filesystem::perms::all);
    }

    std::string program() const { return path("build/ticker/server/quellmar/quellmar"); }

    void write_script(std::string const& name, std::string const& body) {
        std::ofstream(path(name)) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path(name), std::filesystem::perms::all);
    }

    void build_program() {
        std::filesystem::create_directories(path("build/ticker/server/quellmar"));
        std::filesystem::copy_file(path("quellmar"), program());
    }

    // Runs tools/start with the arguments, as this account or, with a launcher, as another.
    finished start(std::vector<std::string> arguments, std::vector<std::string> launcher = {}) {
        std::ofstream(path("calls"), std::ios::trunc).close();
        std::string program = path("tools/start");
        if (!launcher.empty()) {
            arguments.insert(arguments.begin(), program);
            arguments.insert(arguments.begin(), launcher.begin() + 1, launcher.end());
            program = launcher.front();
        }
        child_process script(program, arguments, path("out"), path("err"));
        BOOST_REQUIRE_MESSAGE(script.wait_for_exit(std::chrono::seconds(60)), "tools/start did not end");
        return {script.exit_code, file_text(path("calls")), script.out(), script.err()};
    }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(start_script, start_fixture)

// A running instance is found before the set-up and the build, and everything is built in one
// call.
BOOST_AUTO_TEST_CASE(a_running_instance_is_found_first_and_one_build_call_builds_everything) {
    const struct {
        const char* situation;
        bool built, running;
        int code;
        std::string calls;
    } rows[] = {
        {"first start", false, false, 0,
         "setup\nbuild --target=walkthrough\nquellmar --RegServer\nquellmar --port 6302\n"},
        {"built before", true, false, 0,
         "quellmar --help\nsetup\nbuild --target=walkthrough\nquellmar --RegServer\nquellmar --port 6302\n"},
        {"one runs", true, true, 1, "quellmar --help\n"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.situation) {
            std::error_code ignored;
            std::filesystem::remove_all(path("build"), ignored);
            std::filesystem::remove(path("running"), ignored);
            if (row.built) build_program();
            if (row.running) std::ofstream(path("running")).close();
            const finished run = start({"--port", "6302"});
            BOOST_TEST(run.code == row.code, run.err);
            BOOST_TEST(run.calls == row.calls);
            if (row.running) {
                BOOST_TEST(run.err ==
                           "An instance of Nuv|Ticker Service is already running.\n"
                           "tools/start: quellmar already runs with these named objects; stop it (Ctrl-C in its "
                           "shell) before starting it again.\n");
                BOOST_TEST(run.out == "");
            } else {
                BOOST_TEST(run.out == "Ready: tickertalk on port 6301\n");
            }
        }
    }
}

// What the script says about the named objects: as root, never to add a renderer to the group
// root; otherwise the folder's group, and a folder other accounts can reach, made by root in /run
// (never in /dev/shm, where another account could take its name first).
BOOST_AUTO_TEST_CASE(the_advice_on_named_objects_fits_the_account_and_its_folder) {
    build_program();
    const std::string shared_folder = path("shared-objects"), nameless_folder = path("nameless-objects");
    std::filesystem::create_directories(shared_folder);
    std::filesystem::create_directories(nameless_folder);
    // A group that has no name goes by its number, with a way to join it that works for a number.
    const std::string nameless = std::to_string(nameless_group());
    const std::string join_nameless = "(it has no name, which an account needs to join it: addgroup --gid " + nameless +
                                      " NAME, then adduser RENDERER NAME)";
    // The home folder that the last default lies in; the script names the folder, never makes it.
    const std::string home = path("home");
    environment_value home_value("HOME", home.c_str());
    const struct {
        const char* situation;
        bool as_root;
        const char* object_folder;   // PAL_OBJECT_DIR; none when null
        const char* runtime_folder;  // XDG_RUNTIME_DIR; none when null
        std::vector<std::string> said, never_said;
        std::string account_group = "65534";  // the group of a run that is not root's
    } rows[] = {
        {"root, default folder",
         true,
         nullptr,
         nullptr,
         {"tools/start: named objects in /run/pal-objects, for root and the group root. For a renderer of another "
          "account, give the service a group of its own rather than adding the renderer to the group root: make the "
          "group once and a folder of it once per boot (addgroup --system quellmar; install -d -m 1770 -g quellmar "
          "/run/quellmar-objects), start this with PAL_OBJECT_DIR=/run/quellmar-objects, add the renderer's account "
          "to the group (adduser RENDERER quellmar) and give the renderer the same PAL_OBJECT_DIR.\n"},
         {"adduser RENDERER root", "/dev/shm"}},
        {"root, a folder of the group nogroup",
         true,
         shared_folder.c_str(),
         nullptr,
         {"tools/start: named objects in " + shared_folder +
          ", for this account and the group nogroup. For a renderer of another account, add its account to the "
          "group nogroup (adduser RENDERER nogroup) and give the renderer PAL_OBJECT_DIR=" +
          shared_folder + ".\n"},
         {"group root", "/dev/shm"}},
        {"nobody, default folder in the runtime folder",
         false,
         nullptr,
         "/run/user/65534",
         {"tools/start: named objects in /run/user/65534/pal-objects, which other accounts cannot reach. For a "
          "renderer of another account, have root make a folder of this account's once per boot (sudo install -d "
          "-m 1770 -o nobody -g nogroup /run/quellmar-objects), start this with "
          "PAL_OBJECT_DIR=/run/quellmar-objects, give the renderer the same PAL_OBJECT_DIR, and add its account to "
          "the group nogroup (adduser RENDERER nogroup).\n"},
         {"group root", "/dev/shm"}},
        {"nobody, default folder in the home folder",
         false,
         nullptr,
         nullptr,
         {"tools/start: named objects in " + home +
          "/.local/share/pal/objects, which other accounts cannot reach. "
          "For a renderer of another account, have root make a folder of this account's once per boot (sudo "
          "install -d -m 1770 -o nobody -g nogroup /run/quellmar-objects), start this with "
          "PAL_OBJECT_DIR=/run/quellmar-objects, give the renderer the same PAL_OBJECT_DIR, and add its account to "
          "the group nogroup (adduser RENDERER nogroup).\n"},
         {"group root", "/dev/shm"}},
        {"root, a folder of a group with no name",
         true,
         nameless_folder.c_str(),
         nullptr,
         {"tools/start: named objects in " + nameless_folder + ", for this account and the group " + nameless +
          ". For a renderer of another account, add its account to the group " + nameless + " " + join_nameless +
          " and give the renderer PAL_OBJECT_DIR=" + nameless_folder + ".\n"},
         {"UNKNOWN", "adduser RENDERER " + nameless}},
        {"nobody in a group with no name, default folder in the runtime folder",
         false,
         nullptr,
         "/run/user/65534",
         {"tools/start: named objects in /run/user/65534/pal-objects, which other accounts cannot reach. For a "
          "renderer of another account, have root make a folder of this account's once per boot (sudo install -d "
          "-m 1770 -o nobody -g " +
          nameless +
          " /run/quellmar-objects), start this with PAL_OBJECT_DIR=/run/quellmar-objects, give the renderer the "
          "same PAL_OBJECT_DIR, and add its account to the group " +
          nameless + " " + join_nameless + ".\n"},
         {"UNKNOWN", "adduser RENDERER " + nameless},
         nameless},
    };
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("playing root and the nobody account needs root; skipped");
        return;
    }
    BOOST_REQUIRE(::chown(shared_folder.c_str(), 0, 65534) == 0);
    BOOST_REQUIRE(::chown(nameless_folder.c_str(), 0, static_cast<gid_t>(std::stoul(nameless))) == 0);
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.situation) {
            environment_value objects("PAL_OBJECT_DIR", row.object_folder);
            environment_value runtime("XDG_RUNTIME_DIR", row.runtime_folder);
            std::vector<std::string> launcher;
            if (!row.as_root)
                launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=" + row.account_group, "--clear-groups",
                            "--"};
            const finished run = start({}, launcher);
            BOOST_TEST(run.code == 0, run.err);
            for (std::string const& text : row.said) BOOST_TEST(holds(run.err, text), run.err);
            for (std::string const& text : row.never_said) BOOST_TEST(!holds(run.err, text), run.err);
        }
    }
}

BOOST_AUTO_TEST_SUITE_END()
