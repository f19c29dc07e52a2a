// The launcher that quellmar is: it runs the service program of its fixed name from its own
// folder (found through /proc/self/exe, so also when started through a link, and never through
// PATH), with the arguments and environment it was given, SIGINT, SIGTERM and SIGHUP blocked and
// an ignored SIGINT or SIGHUP still ignored; without a service program to run it says so and
// fails. Each test puts a copy of the launcher in a folder of its own, beside a stand-in for the
// service program that writes what it was started with.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "support/private_folder.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<std::string> words;

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of a program with the mode given.
void place_program(std::string const& from, std::string const& to, fs::perms mode) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, mode);
}

const fs::perms runnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

// What a run left: its exit code (minus the signal that ended it) and its output.
struct launch_outcome {
    int exit_code = -1000;
    std::string out;
    std::string err;
};

// Runs the program with exactly these argument and environment vectors, from a process with
// nothing blocked and the stop signals at their defaults but the one ignored (0: none), as the
// account given (0: this one). Ends it with SIGKILL after 30 s.
launch_outcome launch(private_folder const& folder, std::string const& program, words arguments, words environment,
                      int ignored_signal, uid_t account = 0) {
    const std::string out = folder.path("out"), err = folder.path("err");
    std::vector<char*> argv, envp;
    for (std::string& word : arguments) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t id = ::fork();
    BOOST_REQUIRE(id >= 0);
    if (id == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(120);
        const int out_file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err_file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out_file < 0 || err_file < 0 || ::dup2(out_file, 1) < 0 || ::dup2(err_file, 2) < 0) ::_exit(121);
        if (account != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0))
            ::_exit(122);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal_number, signal_number == ignored_signal ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(123);
    }
    launch_outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(id, &status, WNOHANG) != id) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(id, SIGKILL);
            ::waitpid(id, &status, 0);
            BOOST_FAIL("the launcher did not end within 30 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    outcome.out = file_text(out);
    outcome.err = file_text(err);
    return outcome;
}

// The stand-in's lines for these vectors and signal states.
std::string probe_lines(words const& arguments, words const& environment, int ignored_signal) {
    const auto escaped = [](std::string const& text) {
        std::string line;
        for (unsigned char c : text) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                line += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                line += hex;
            }
        }
        return line;
    };
    std::string lines;
    for (std::string const& word : arguments) lines += "arg " + escaped(word) + "\n";
    for (std::string const& entry : environment) lines += "env " + escaped(entry) + "\n";
    lines += "blocked yes yes yes\n";
    lines += "ignored";
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) lines += signal_number == ignored_signal ? " yes" : " no";
    lines += "\n";
    return lines;
}

// A folder the launcher and its service program sit in, open to every account.
struct launcher_folder {
    private_folder folder{"quellmar-launcher"};
    std::string place = folder.path("install");
    std::string launcher = place + "/quellmar";
    std::string service_program = place + "/" QUELLMAR_SERVICE_PROGRAM_NAME;

    launcher_folder() {
        fs::create_directory(place);
        fs::permissions(folder.root, runnable);
        fs::permissions(place, runnable);
        place_program(QUELLMAR, launcher, runnable);
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(the_launcher_runs_the_program_beside_it_as_it_was_started_with_the_stops_held,
                        launcher_folder) {
    place_program(QUELLMAR_LAUNCH_PROBE, service_program, runnable);
    // A program of the same name on PATH, which the launcher must not run.
    const std::string decoys = folder.path("decoys");
    fs::create_directory(decoys);
    std::ofstream(decoys + "/" QUELLMAR_SERVICE_PROGRAM_NAME) << "#!/bin/sh\necho decoy\n";
    fs::permissions(decoys + "/" QUELLMAR_SERVICE_PROGRAM_NAME, runnable);
    // A link elsewhere to the launcher, as the installation's sbin link is.
    const std::string link = folder.path("sbin-quellmar");
    fs::create_symlink(launcher, link);

    const words arguments{"a name of the caller's", "", "two words", "--elevated", "-Embedding", "bytes \x01\x7F\xFF"};
    const words environment{"PATH=" + decoys, "PAL_OBJECT_DIR=/nowhere", "LINES=one\ntwo", "EMPTY="};
    const struct {
        const char* name;
        std::string program;
        int ignored_signal;
    } rows[] = {
        {"started by its path", launcher, 0},
        {"started through a link in another folder", link, 0},
        {"started with SIGINT ignored", launcher, SIGINT},
        {"started with SIGHUP ignored, through nohup", launcher, SIGHUP},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            const launch_outcome outcome = launch(folder, row.program, arguments, environment, row.ignored_signal);
            BOOST_TEST(outcome.exit_code == 0, outcome.err);
            BOOST_TEST(outcome.out == probe_lines(arguments, environment, row.ignored_signal));
            BOOST_TEST(outcome.err == "");
        }
    }
}

// A launcher whose service program is missing or cannot be run names the path and the error
// and ends with a failure, also for an account the program is not runnable for.
BOOST_FIXTURE_TEST_CASE(a_launcher_that_cannot_run_its_service_program_says_why_and_fails, launcher_folder) {
    const struct {
        const char* name;
        bool present;
        fs::perms mode;
        uid_t account;
        const char* error;
    } rows[] = {
        {"missing", false, runnable, 0, "No such file or directory"},
        {"not runnable by anyone", true, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, 0,
         "Permission denied"},
        {"runnable only by its owner, started by another account", true, fs::perms::owner_all | fs::perms::others_read,
         65534, "Permission denied"},
    };
    for (auto const& row : rows) {
        // Another account only where this one may become it.
        if (row.account != 0 && ::geteuid() != 0) continue;
        BOOST_TEST_CONTEXT(row.name) {
            std::error_code ignored;
            fs::remove(service_program, ignored);
            if (row.present) place_program(QUELLMAR_LAUNCH_PROBE, service_program, row.mode);
            const launch_outcome outcome =
                launch(folder, launcher, {"quellmar", "--RegServer"}, {"PATH=/usr/bin:/bin"}, 0, row.account);
            BOOST_TEST(outcome.exit_code == 127);
            BOOST_TEST(outcome.out == "");
            BOOST_TEST(outcome.err ==
                       "quellmar: cannot run the service program " + service_program + ": " + row.error + "\n");
        }
    }
}
