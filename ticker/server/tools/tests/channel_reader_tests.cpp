#include <boost/test/unit_test.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/named_mapping.hpp"
#include "channels/section_channel.hpp"
#include "channels/ticker_endpoint.hpp"
#include "support/environment_value.h"
#include "support/private_object_folder.h"

extern char** environ;

namespace {

const DWORD patience_ms = 60000;

struct finished_run {
    int code;  // the exit code, or -1 when ended by a signal
    std::string out;
    std::string err;
};

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reader program in a private object folder, made as a service that ran there leaves it: its
// output goes to files of the folder's root.
struct reader_fixture : private_object_folder {
    pid_t reader = 0;

    reader_fixture() { BOOST_REQUIRE(::mkdir(folder.c_str(), 0700) == 0); }

    ~reader_fixture() {
        if (reader > 0) {
            ::kill(reader, SIGKILL);
            ::waitpid(reader, nullptr, 0);
        }
    }

    // Starts the reader; as the nobody account, in no other group, when `as_nobody`.
    void start(std::vector<std::string> arguments, bool as_nobody = false) {
        arguments.insert(arguments.begin(), CHANNEL_READER);
        if (as_nobody)
            arguments.insert(arguments.begin(),
                             {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (root + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (root + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int started = ::posix_spawn(&reader, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        BOOST_REQUIRE(started == 0);
    }

    finished_run finish() {
        int status = 0;
        BOOST_REQUIRE(::waitpid(reader, &status, 0) == reader);
        reader = 0;
        return finished_run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(root + "/out"),
                            file_text(root + "/err")};
    }

    // Hands out an element whenever the reader asks, at once, until the reader ends.
    finished_run finish_while_serving(ticker_endpoint& endpoint) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
        int status = 0;
        while (::waitpid(reader, &status, WNOHANG) != reader) {
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, "the reader did not end in time");
            if (WaitForSingleObject(endpoint.request_event(), 5) != WAIT_OBJECT_0) continue;
            endpoint.write_element("key", "served", {});
            endpoint.reset_event();
        }
        reader = 0;
        return finished_run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(root + "/out"),
                            file_text(root + "/err")};
    }

    finished_run run(std::vector<std::string> arguments, bool as_nobody = false) {
        start(std::move(arguments), as_nobody);
        return finish();
    }

    // Plays the supplier's part once: waits for the reader's request, writes, hands the slot over.
    static void serve(ticker_endpoint& endpoint, std::string const& key, std::string const& design,
                      std::list<record_value> const& values = {}) {
        BOOST_REQUIRE(WaitForSingleObject(endpoint.request_event(), patience_ms) == WAIT_OBJECT_0);
        endpoint.write_element(key, design, values);
        endpoint.reset_event();
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(the_command_line_is_checked_and_explained, reader_fixture) {
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string in_err;
    } rows[] = {
        {{},
         2,
         "channel_reader: no ticker name given\nUsage: channel_reader [--follow] [--rate N | --fast] [--time-limit "
         "SECONDS] TICKER\n"},
        {{"--rate"}, 2, "--rate takes a number of looks a second from 0.1 to 10000, not ''"},
        {{"--rate", "0", "news"}, 2, "not '0'"},
        {{"--rate", "often", "news"}, 2, "not 'often'"},
        {{"--time-limit"}, 2, "--time-limit needs a number of seconds"},
        {{"--time-limit", "soon", "news"}, 2, "not 'soon'"},
        {{"--time-limit", "-1", "news"}, 2, "not '-1'"},
        {{"--quiet", "news"}, 2, "unknown option --quiet"},
        {{"news", "sport"}, 2, "only one ticker name may be given"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.in_err) {
            finished_run outcome = run(row.arguments);
            BOOST_TEST(outcome.code == row.code);
            BOOST_TEST(outcome.out.empty());
            BOOST_TEST(outcome.err.find(row.in_err) != std::string::npos);
            BOOST_TEST(outcome.err.find("Usage:") != std::string::npos);
        }
    }
    finished_run help = run({"--help"});
    BOOST_TEST(help.code == 0);
    BOOST_TEST(help.out.find("Usage: channel_reader [--follow] [--rate N | --fast] [--time-limit SECONDS] TICKER\n") ==
               0u);
    for (const char* option : {"--rate N", "--fast", "--follow", "--time-limit"})
        BOOST_TEST(help.out.find(option) != std::string::npos, option);
    BOOST_TEST(help.err.empty());
}

BOOST_FIXTURE_TEST_CASE(the_service_first_then_the_reader_prints_the_record_and_titles, reader_fixture) {
    ticker_endpoint endpoint("news");
    section_channel sections("news");
    BOOST_REQUIRE(sections.write_titles({"A", "BB"}) == section_channel::write_outcome::written);
    start({"--time-limit", "120", "news"});
    serve(endpoint, "ACME", "quote",
          {record_value({"name", "text"}, "ACME"), record_value({"price", "text"}, "12.5"),
           record_value({"note", ""}, "say \"hi\"\tnow\\")});
    finished_run outcome = finish();
    BOOST_TEST(outcome.code == 0);
    BOOST_TEST(outcome.err.empty());
    BOOST_TEST(outcome.out ==
               "design \"quote\"\n"
               "part \"name\" attribute \"text\" value \"ACME\"\n"
               "part \"price\" attribute \"text\" value \"12.5\"\n"
               "part \"note\" attribute \"\" value \"say \\\"hi\\\"\\x09now\\\\\"\n"
               "section \"A\"\n"
               "section \"BB\"\n");
    // Without --follow the record stays in the slot: the event is still not signalled.
    BOOST_TEST(WaitForSingleObject(endpoint.request_event(), 0) == WAIT_TIMEOUT);
}

// Every byte value a record can hold (all but NUL), in one value: the quote and the backslash
// with a backslash before them, control bytes and DEL as \x and two upper-case digits, every
// other byte as it is, so that each printed record stays on its line.
BOOST_FIXTURE_TEST_CASE(every_byte_value_of_a_record_is_printed_on_its_line, reader_fixture) {
    ticker_endpoint endpoint("news");
    std::string value, printed;
    for (unsigned byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        value += c;
        if (c == '"' || c == '\\') {
            printed += std::string("\\") + c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            printed += escaped;
        } else {
            printed += c;
        }
    }
    start({"--time-limit", "120", "news"});
    serve(endpoint, "k", "d", {record_value({"l", "a"}, value)});
    finished_run outcome = finish();
    BOOST_TEST(outcome.code == 0);
    BOOST_TEST(outcome.out == "design \"d\"\npart \"l\" attribute \"a\" value \"" + printed + "\"\nno sections\n");
}

BOOST_FIXTURE_TEST_CASE(the_reader_first_then_the_service_opens_its_objects, reader_fixture) {
    start({"--time-limit", "120", "late"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    while (!holds("eventlate")) {
        BOOST_REQUIRE(std::chrono::steady_clock::now() < deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ticker_endpoint endpoint("late");
    serve(endpoint, "", "ignored");  // an element without key: the empty record
    finished_run outcome = finish();
    BOOST_TEST(outcome.code == 0);
    BOOST_TEST(outcome.err.empty());
    BOOST_TEST(outcome.out == "no element\nno sections\n");
}

// An object folder that is missing is one where no service has run: the reader says so at once,
// makes nothing there and looks again once a second, and at its time limit says why no record
// came. Once a service has made the folder and the ticker, the same run shows the ticker.
BOOST_FIXTURE_TEST_CASE(a_missing_object_folder_is_said_and_left_missing, reader_fixture) {
    const std::string missing = root + "/missing";
    environment_value objects("PAL_OBJECT_DIR", missing.c_str());
    const std::string said = "channel_reader: the object folder " + missing +
                             " is missing: no ticker service has run there (a reader makes no folder; it looks "
                             "again once a second)\n";
    struct stat status;

    const auto started = std::chrono::steady_clock::now();
    finished_run alone = run({"--time-limit", "2.5", "news"});
    BOOST_TEST(alone.code == 1);
    BOOST_TEST(alone.out.empty());
    BOOST_TEST(alone.err == said +
                                "channel_reader: no record for ticker news within 2.5 seconds in the object folder " +
                                missing +
                                ": the folder is missing, so no ticker service has run there (start the service "
                                "with tools/start, or set PAL_OBJECT_DIR to the object folder of the service that "
                                "runs)\n",
               alone.err);
    BOOST_TEST((std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(2500)));
    BOOST_TEST(::lstat(missing.c_str(), &status) == -1);

    // Said while the reader still waits, and nothing made while it looks again; then the service
    // comes.
    start({"--time-limit", "120", "news"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    while (file_text(root + "/err") != said) {
        BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, file_text(root + "/err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    BOOST_TEST(::waitpid(reader, nullptr, WNOHANG) == 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // more than one look again
    BOOST_TEST(::lstat(missing.c_str(), &status) == -1);
    ticker_endpoint endpoint("news");  // makes the folder as the service does
    serve(endpoint, "ACME", "quote", {record_value({"name", "text"}, "ACME")});
    finished_run later = finish();
    BOOST_TEST(later.code == 0);
    BOOST_TEST(later.err == said);
    BOOST_TEST(later.out == "design \"quote\"\npart \"name\" attribute \"text\" value \"ACME\"\nno sections\n");
}

// An object folder refused for another reason than being missing, to a reader of another account
// than the folder's: the reader says the refusal of the folder once, with what mends it (again on
// the line of the object it could not open), looks again, and at its time limit says that the
// ticker's channels could not be opened for that reason, never that the folder is missing. It makes
// nothing there.
BOOST_FIXTURE_TEST_CASE(a_folder_refused_for_another_reason_is_not_said_to_be_missing, reader_fixture) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    BOOST_REQUIRE(::chmod(root.c_str(), 0755) == 0);  // the reader's account reaches the test's folders
    const std::string closed = root + "/closed";      // root's, which the reader's account may not search
    BOOST_REQUIRE(::mkdir(closed.c_str(), 0700) == 0);
    const std::string every = "take the other accounts' write access away, or name another folder in PAL_OBJECT_DIR";
    const struct {
        const char* name;
        std::string path;
        uid_t owner;
        mode_t mode;
        std::string reason, remedy;
    } rows[] = {
        {"a folder that every account may write", folder, 0, 0777, "may be written by every account (mode 0777)",
         every},
        {"the same with the sticky bit", folder, 0, 01777, "may be written by every account (mode 1777)", every},
        {"another account's private folder", folder, 4243, 0700, "belongs to another account (uid 4243)",
         "remove it, or name a folder of this account's own in PAL_OBJECT_DIR"},
        {"a folder below one the account may not search", closed + "/objects", 0, 01770,
         "lies below a folder this account may not search",
         "let the account search the folders above it, or name another folder in PAL_OBJECT_DIR"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            ::mkdir(row.path.c_str(), 0700);
            BOOST_REQUIRE(::chown(row.path.c_str(), row.owner, row.owner) == 0);
            BOOST_REQUIRE(::chmod(row.path.c_str(), row.mode) == 0);
            environment_value objects("PAL_OBJECT_DIR", row.path.c_str());
            const finished_run outcome = run({"--time-limit", "1.5", "news"}, true);
            BOOST_TEST(outcome.code == 1);
            BOOST_TEST(outcome.out.empty());
            BOOST_TEST(outcome.err == "Named objects refused: the object folder " + row.path + " " + row.reason + "; " +
                                          row.remedy +
                                          "\nchannel_reader: Couldn't create mapping named memnews: (0x00000005) "
                                          "Access is denied. Looked in the object folder " +
                                          row.path + "; " + row.remedy +
                                          "\nchannel_reader: no record for ticker news within 1.5 seconds in the "
                                          "object folder " +
                                          row.path +
                                          ": the ticker's channels there could not be opened, for the reason given "
                                          "above\n",
                       outcome.err);
            BOOST_TEST(std::filesystem::is_empty(row.path));
        }
    }
}

BOOST_FIXTURE_TEST_CASE(following_prints_each_record_and_each_change_of_titles, reader_fixture) {
    ticker_endpoint endpoint("live");
    section_channel sections("live");
    BOOST_REQUIRE(sections.write_titles({"A"}) == section_channel::write_outcome::written);
    start({"--follow", "live"});
    serve(endpoint, "1", "first", {record_value({"p", "a"}, "v")});
    BOOST_REQUIRE(WaitForSingleObject(endpoint.request_event(), patience_ms) == WAIT_OBJECT_0);
    BOOST_REQUIRE(sections.write_titles({"B", "C"}) == section_channel::write_outcome::written);
    serve(endpoint, "2", "second");
    serve(endpoint, "3", "third");
    serve(endpoint, "", "");
    serve(endpoint, "", "");
    serve(endpoint, "4", "fourth");
    // The reader asks again only after it printed the last record.
    BOOST_REQUIRE(WaitForSingleObject(endpoint.request_event(), patience_ms) == WAIT_OBJECT_0);
    ::kill(reader, SIGTERM);
    finished_run outcome = finish();
    BOOST_TEST(outcome.err.empty());
    BOOST_TEST(outcome.out ==
               "design \"first\"\n"
               "part \"p\" attribute \"a\" value \"v\"\n"
               "section \"A\"\n"
               "design \"second\"\n"
               "section \"B\"\n"
               "section \"C\"\n"
               "design \"third\"\n"
               "no element\n"
               "design \"fourth\"\n");
}

BOOST_FIXTURE_TEST_CASE(the_time_limit_ends_a_wait_for_a_service_that_never_answers, reader_fixture) {
    finished_run once = run({"--time-limit", "0.2", "lonely"});
    BOOST_TEST(once.code == 1);
    BOOST_TEST(once.out.empty());
    BOOST_TEST(once.err.find("channel_reader: no record for ticker lonely within 0.2 seconds in the object folder " +
                             folder + ": ") == 0u,
               once.err);
    BOOST_TEST(!holds("eventlonely"));  // the objects went with their only holder
    BOOST_TEST(!holds("memlonely"));

    finished_run follow = run({"--follow", "--time-limit", "0.2", "lonely"});
    BOOST_TEST(follow.code == 0);
    BOOST_TEST(follow.out.empty());
    BOOST_TEST(follow.err.empty());
}

// When no record comes, the reader names the folder it looked in and tells a folder where no
// service runs from a service without that ticker, and both from a ticker that did not answer.
// This test plays the service: its single-instance object, and the ticker's slot.
BOOST_FIXTURE_TEST_CASE(without_a_record_the_reader_says_whether_a_service_or_the_ticker_is_missing, reader_fixture) {
    const struct {
        const char* situation;
        bool service;
        bool ticker;
        std::string reason;
    } rows[] = {
        {"no service", false, false,
         "no ticker service runs there and no process holds the ticker's channels (start the service with "
         "tools/start, or set PAL_OBJECT_DIR to the object folder of the service that runs)"},
        {"a service without the ticker", true, false,
         "the ticker service there has no ticker lonely (AddTicker makes one; ListTickers lists those it has)"},
        {"the ticker, silent", true, true,
         "a process holds the ticker's channels there but handed out nothing (another reader may be taking the "
         "elements, or the service is busy)"},
        {"the ticker of a program that is no quellmar", false, true,
         "a process holds the ticker's channels there but handed out nothing (another reader may be taking the "
         "elements, or the service is busy)"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.situation) {
            HANDLE instance = nullptr;
            if (row.service) {
                instance = CreateSemaphoreA(nullptr, 0, 64, "QUELLMAR_SINGLETON");
                BOOST_REQUIRE(instance != nullptr);
            }
            std::unique_ptr<named_mapping> slot;
            if (row.ticker) slot.reset(new named_mapping("memlonely", channel_size));
            finished_run outcome = run({"--time-limit", "0.2", "lonely"});
            BOOST_TEST(outcome.code == 1);
            BOOST_TEST(outcome.err ==
                           "channel_reader: no record for ticker lonely within 0.2 seconds in the object "
                           "folder " +
                               folder + ": " + row.reason + "\n",
                       outcome.err);
            slot.reset();
            if (instance != nullptr) CloseHandle(instance);
        }
    }
    // Looking for the service took no hold on its object: a service may start at once.
    HANDLE instance = CreateSemaphoreA(nullptr, 0, 64, "QUELLMAR_SINGLETON");
    BOOST_TEST(GetLastError() == ERROR_SUCCESS);
    CloseHandle(instance);
}

BOOST_FIXTURE_TEST_CASE(a_ticker_name_windows_refuses_is_reported, reader_fixture) {
    finished_run outcome = run({"a\\b"});
    BOOST_TEST(outcome.code == 1);
    BOOST_TEST(outcome.err ==
               "channel_reader: Couldn't create mapping named mema\\b: (0x0000007b) The filename, directory name, or "
               "volume label syntax is incorrect.\n");
}

// The reader looks at the slot once a field (50 a second unless --rate says otherwise), so a
// service that answers at once hands out at most one element a look; --fast takes them as they
// come. The bounds hold however slow the machine: a slow one only takes fewer.
BOOST_FIXTURE_TEST_CASE(following_takes_at_most_one_element_a_field_unless_fast, reader_fixture) {
    const struct {
        std::vector<std::string> options;
        std::size_t at_most, at_least;
    } rows[] = {
        {{"--rate", "20", "--time-limit", "0.5"}, 11, 1},
        {{"--time-limit", "0.5"}, 26, 1},                          // 50 a second
        {{"--fast", "--rate", "4", "--time-limit", "0.5"}, 2, 0},  // the last one counts
        {{"--rate", "1", "--fast", "--time-limit", "0.5"}, 1000000, 5},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.options[0] << " " << row.options[1]) {
            ticker_endpoint endpoint("busy");
            std::vector<std::string> arguments{"--follow"};
            arguments.insert(arguments.end(), row.options.begin(), row.options.end());
            arguments.push_back("busy");
            start(arguments);
            // The time limit ends the run although an element always waits.
            const finished_run outcome = finish_while_serving(endpoint);
            BOOST_TEST(outcome.code == 0);
            BOOST_TEST(outcome.err.empty());
            std::size_t taken = 0;
            for (std::size_t at = 0; (at = outcome.out.find("design \"served\"", at)) != std::string::npos; ++at)
                ++taken;
            BOOST_TEST(taken <= row.at_most);
            BOOST_TEST(taken >= row.at_least);
        }
    }
}
