/*
 * Tests a Windows-style process layer on a POSIX system: splitting and joining command lines by
 * Windows rules, and starting programs through ShellExecuteExW, waiting on and closing their
 * handles, and reading their exit codes. Most tests start the helper program, whose path comes
 * from PAL_PROCESS_HELPER, through process_fixture. start fills a SHELLEXECUTEINFOW, and
 * run_helper waits for the handle and returns the exit code. When the helper ends, it writes a
 * record file in the fixture's private folder, which read_record parses. A helper run with
 * "await=" blocks until touch creates the flag file, which lets tests look at a process that is
 * still running.
 */
#include <boost/test/unit_test.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pal/windows.h"
#include "pal/utf16.h"
#include "support/private_folder.h"
#include "support/process_helper_record.h"

namespace {

// Converts to UTF-8 so that Boost messages and comparisons show readable text instead of wide
// strings.
std::string narrow(const std::wstring& text) {
    return pal::utf16_to_utf8(text);
}
// Converts the UTF-8 paths of the POSIX side into the wide strings that the Windows-style calls
// take.
std::wstring widen(const std::string& text) {
    return pal::utf8_to_utf16(text);
}

// One command-line text, and the arguments split_command_line must produce from it, in order.
struct split_case {
    const wchar_t* parameters;
    std::vector<std::wstring> arguments;
};

// What the helper program recorded: its working directory, how many descriptors above
// standard error it had open, and its arguments from argv[1] on.
struct helper_record {
    std::string directory;
    // Kept as the text the helper wrote: "0" means nothing was open above standard error apart
    // from the helper's own directory scan, and "-1" means /proc/self/fd could not be opened.
    std::string open_descriptors;
    std::vector<std::string> arguments;
};

// A private folder for records and flags, removed with its contents afterwards.
struct process_fixture : private_folder {
    std::string helper = PAL_PROCESS_HELPER;

    process_fixture() : private_folder("pal-process") {}

    // Starts a program; the handle (or null) goes to `process`.
    BOOL start(const std::wstring& file, const std::wstring& parameters, HANDLE& process,
               const wchar_t* verb = L"runas", const wchar_t* directory = nullptr,
               ULONG mask = SEE_MASK_NOCLOSEPROCESS) {
        // Value-initialising the structure leaves every field not set below zero or null.
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = mask;
        info.lpVerb = verb;
        info.lpFile = file.c_str();
        info.lpParameters = parameters.c_str();
        info.lpDirectory = directory;
        info.nShow = SW_SHOWNORMAL;
        BOOL started = ShellExecuteExW(&info);
        // The handle is copied whether or not the call succeeded, so a failed start hands back
        // whatever the call left there.
        process = info.hProcess;
        // By the shell convention, hInstApp above 32 means success; 32 and below are the SE_ERR_
        // codes checked in the failure test.
        if (started) BOOST_CHECK_GT(reinterpret_cast<std::uintptr_t>(info.hInstApp), 32u);
        return started;
    }

    // Runs the helper to its end and returns its exit code.
    DWORD run_helper(const std::wstring& parameters, const wchar_t* verb = L"runas") {
        HANDLE process = nullptr;
        // REQUIRE ends the test here, so the INFINITE wait below never gets a null handle.
        BOOST_REQUIRE(start(widen(helper), parameters, process, verb));
        BOOST_REQUIRE(process != nullptr);
        // With exit= or signal= the helper ends at once; with await= it gives up after two
        // minutes, so this wait cannot hang forever.
        BOOST_REQUIRE_EQUAL(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
        // A value no helper run returns here, so a code the call failed to fill in stands out.
        DWORD code = 12345;
        BOOST_REQUIRE(GetExitCodeProcess(process, &code));
        BOOST_CHECK(CloseHandle(process));
        return code;
    }

    // Quoted so that spaces in the folder path keep it one argument; the helper receives it as
    // argv[1].
    std::wstring record_parameter() const { return L"\"" + widen(path("record")) + L"\""; }

    helper_record read_record() const {
        const std::vector<std::string> fields = read_process_helper_record(path("record"));
        // The directory and the descriptor count always come first, so fewer than two fields means
        // the record cannot be indexed below.
        BOOST_REQUIRE_GE(fields.size(), 2u);
        // Fields from index 2 on are argv[1] onwards, so the first argument is the record path
        // itself and the second is the action.
        return helper_record{fields[0], fields[1], std::vector<std::string>(fields.begin() + 2, fields.end())};
    }

    // Generous: the machine may be loaded.
    bool eventually_exists(const std::string& file) const {
        // The file is polled every 10 ms; false comes back only once the full 60 seconds have
        // passed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::access(file.c_str(), F_OK) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The temporary stream closes at the end of the statement, so the file exists with one byte
    // before touch returns.
    void touch(const char* entry) const { std::ofstream(path(entry)).put('x'); }
};

}  // namespace

BOOST_AUTO_TEST_CASE(parameters_split_by_windows_rules) {
    const split_case cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"a b\tc", {L"a", L"b", L"c"}},
        {L"  lead  trail  ", {L"lead", L"trail"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"\"\"", {L""}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        {L"pre\"quoted part\"post", {L"prequoted partpost"}},
        {L"\"unterminated run", {L"unterminated run"}},
        {L"a\\b\\\\c", {L"a\\b\\\\c"}},                    // backslashes before no quote are literal
        {L"a\\\"b", {L"a\"b"}},                            // 1 backslash: literal quote
        {L"a\\\\\"b c\"", {L"a\\b c"}},                    // 2 backslashes: one, then the quote opens
        {L"a\\\\\\\"b", {L"a\\\"b"}},                      // 3 backslashes: one and a literal quote
        {L"\"a\\\\\" b", {L"a\\", L"b"}},                  // 2 backslashes close a quoted run
        {L"\"end\\\\\\\\\"", {L"end\\\\"}},                // 4 backslashes: two, then the quote closes
        {L"\"say \"\"hi\"\" now\"", {L"say \"hi\" now"}},  // "" inside a run: literal quote, run goes on
        {L"\"a\"\" b\"", {L"a\" b"}},
        {L"a\"\"b", {L"ab"}},  // outside a run "" opens and closes
        {L"\"\"\"\"", {L"\""}},
        {L"C:\\Program Files\\x.exe", {L"C:\\Program", L"Files\\x.exe"}},
        {L"--flag=\"two words\" --elevated", {L"--flag=two words", L"--elevated"}},
        {L"; $(id) `id` | &", {L";", L"$(id)", L"`id`", L"|", L"&"}},
    };
    for (const split_case& c : cases) {
        BOOST_TEST_CONTEXT("parameters [" << narrow(c.parameters) << "]") {
            std::vector<std::wstring> arguments = pal::split_command_line(c.parameters);
            // The count is checked apart from the elements, and the loop stops at the shorter
            // vector, so a wrong count still reports each mismatch without reading past either
            // vector.
            BOOST_TEST(arguments.size() == c.arguments.size());
            for (std::size_t i = 0; i < std::min(arguments.size(), c.arguments.size()); ++i)
                BOOST_TEST(narrow(arguments[i]) == narrow(c.arguments[i]), "argument " << i);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(exit_codes_come_back_after_the_wait, process_fixture) {
    // 255 is the largest code that a POSIX exit status can carry.
    for (DWORD code : {0u, 3u, 255u}) {
        BOOST_TEST_CONTEXT("exit code " << code) {
            BOOST_TEST(run_helper(L"- exit=" + std::to_wstring(code)) == code);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(open_and_no_verb_start_the_program_too, process_fixture) {
    // The verbs "open", "RunAs" in other letter case, and no verb at all must all run the program
    // just as "runas" does.
    BOOST_TEST(run_helper(L"- exit=4", L"open") == 4u);
    BOOST_TEST(run_helper(L"- exit=5", L"RunAs") == 5u);
    BOOST_TEST(run_helper(L"- exit=6", nullptr) == 6u);
}

BOOST_FIXTURE_TEST_CASE(death_by_signal_gives_128_plus_the_signal, process_fixture) {
    // With SIGTERM as 15, the expected code is 143.
    BOOST_TEST(run_helper(L"- signal=" + std::to_wstring(SIGTERM)) == 128u + SIGTERM);
}

BOOST_FIXTURE_TEST_CASE(arguments_arrive_literally_never_through_a_shell, process_fixture) {
    // If any shell took part, a;touch followed by the pwned path would create that file, and
    // $(id), $HOME and `id` would be expanded. The empty "" must still arrive as an empty
    // argument, and \" inside quotes must give a literal quote.
    const std::wstring parameters = record_parameter() + L" exit=0 \"two words\" \"say \\\"hi\\\"\" a;touch" + L" " +
                                    widen(path("pwned")) + L" \"$(id)\" $HOME `id` \"\" back\\slash";
    BOOST_REQUIRE_EQUAL(run_helper(parameters), 0u);
    helper_record record = read_record();
    const std::vector<std::string> expected{path("record"), "exit=0", "two words", "say \"hi\"", "a;touch",
                                            path("pwned"),  "$(id)",  "$HOME",     "`id`",       "",
                                            "back\\slash"};
    BOOST_TEST(record.arguments == expected, boost::test_tools::per_element());
    // The missing file shows that no shell ran the touch command.
    BOOST_TEST(::access(path("pwned").c_str(), F_OK) != 0);
}

BOOST_FIXTURE_TEST_CASE(relative_file_is_found_in_the_directory_it_runs_in, process_fixture) {
    // The link's name holds a space, and the name is relative, so it can only be found through the
    // lpDirectory given below.
    BOOST_REQUIRE_EQUAL(::symlink(helper.c_str(), path("helper link").c_str()), 0);
    HANDLE process = nullptr;
    std::wstring directory = widen(root);
    BOOST_REQUIRE(start(L"helper link", record_parameter() + L" exit=7", process, L"runas", directory.c_str()));
    BOOST_REQUIRE_EQUAL(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    BOOST_REQUIRE(GetExitCodeProcess(process, &code));
    BOOST_TEST(code == 7u);
    CloseHandle(process);
    // The helper's getcwd must equal root, so the program both is looked up in and runs in that
    // directory.
    BOOST_TEST(read_record().directory == root);
}

BOOST_FIXTURE_TEST_CASE(the_program_gets_none_of_our_descriptors, process_fixture) {
    // Without close-on-exec a plain fork and exec would pass this descriptor on, so a count of "0"
    // shows that starting a program closes such descriptors.
    int inheritable = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    BOOST_REQUIRE_GE(inheritable, 0);
    BOOST_REQUIRE_EQUAL(run_helper(record_parameter() + L" exit=0"), 0u);
    ::close(inheritable);
    BOOST_TEST(read_record().open_descriptors == "0");
}

BOOST_FIXTURE_TEST_CASE(running_process_is_still_active_and_its_handle_not_signalled, process_fixture) {
    HANDLE process = nullptr;
    // No record is asked for, because only the process state is checked; the await argument is
    // quoted because the flag path may hold spaces.
    BOOST_REQUIRE(start(widen(helper), L"- \"await=" + widen(path("flag")) + L"\"", process));
    DWORD code = 0;
    // The flag does not exist yet, so the helper cannot have ended, and its exit code must read
    // STILL_ACTIVE.
    BOOST_REQUIRE(GetExitCodeProcess(process, &code));
    BOOST_TEST(code == STILL_ACTIVE);
    // A zero timeout only polls: a running process's handle is not signalled.
    BOOST_TEST(WaitForSingleObject(process, 0) == WAIT_TIMEOUT);

    // Creating the flag lets the helper end within about 10 ms.
    touch("flag");
    BOOST_REQUIRE_EQUAL(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    BOOST_REQUIRE(GetExitCodeProcess(process, &code));
    BOOST_TEST(code == 0u);
    // The ended process stays signalled and keeps its exit code once reaped.
    BOOST_TEST(WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
    BOOST_REQUIRE(GetExitCodeProcess(process, &code));
    BOOST_TEST(code == 0u);
    BOOST_TEST(CloseHandle(process));
}

BOOST_FIXTURE_TEST_CASE(closing_the_handle_leaves_the_program_running, process_fixture) {
    HANDLE process = nullptr;
    // A record is asked for here, so its later appearance shows that the program ran to its end
    // after the handle was closed.
    BOOST_REQUIRE(start(widen(helper), record_parameter() + L" \"await=" + widen(path("flag")) + L"\"", process));
    BOOST_REQUIRE(CloseHandle(process));
    DWORD code = 0;
    // Once closed, the handle no longer names the process, so querying it fails with
    // ERROR_INVALID_HANDLE.
    BOOST_TEST(!GetExitCodeProcess(process, &code));
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
    touch("flag");
    // The helper writes its record only after seeing the flag, and through a rename, so its
    // existence means the program finished.
    BOOST_TEST(eventually_exists(path("record")));
}

BOOST_FIXTURE_TEST_CASE(without_nocloseprocess_no_handle_is_given, process_fixture) {
    // This sentinel shows whether the start overwrote the handle with null.
    HANDLE process = reinterpret_cast<HANDLE>(1);
    BOOST_REQUIRE(start(widen(helper), record_parameter() + L" exit=0", process, L"open", nullptr, SEE_MASK_DEFAULT));
    BOOST_TEST(process == nullptr);
    BOOST_TEST(eventually_exists(path("record")));
}

BOOST_FIXTURE_TEST_CASE(failures_give_the_windows_error_and_shell_code, process_fixture) {
    // The file has a valid script header but mode 0644 has no execute bit, so the start must fail
    // with access denied rather than not found.
    std::ofstream(path("not executable")) << "#!/bin/sh\nexit 0\n";
    ::chmod(path("not executable").c_str(), 0644);
    struct failure_case {
        std::string file;
        const wchar_t* verb;
        const char* directory;
        DWORD error;
        std::uintptr_t shell_code;
    };
    // The cases cover a folder given as the program (access denied), an empty file name (not
    // found) and an unknown verb (no association). A missing working directory gives path not
    // found, even for the existing absolute helper.
    const failure_case cases[] = {
        {path("missing program"), L"runas", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {path("not executable"), L"runas", nullptr, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED},
        {root, L"open", nullptr, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED},
        {"", L"open", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {path("missing folder") + "/program", L"runas", nullptr, ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {"program", L"open", "/nonexistent-pal-directory", ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {helper, L"open", "/nonexistent-pal-directory", ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
        {helper, L"edit", nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
    };
    for (const failure_case& c : cases) {
        BOOST_TEST_CONTEXT("file [" << c.file << "] verb " << narrow(c.verb)) {
            // Preset to a non-null value so the test can see that a failed call clears hProcess.
            HANDLE process = reinterpret_cast<HANDLE>(1);
            std::wstring directory = c.directory ? widen(c.directory) : std::wstring();
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_NOCLOSEPROCESS;
            info.lpVerb = c.verb;
            std::wstring file = widen(c.file);
            info.lpFile = file.c_str();
            info.lpParameters = L"- exit=0";
            info.lpDirectory = c.directory ? directory.c_str() : nullptr;
            info.hProcess = process;
            // Clearing the error first keeps a stale value from passing the check.
            SetLastError(0);
            BOOST_TEST(!ShellExecuteExW(&info));
            BOOST_TEST(GetLastError() == c.error);
            BOOST_TEST(reinterpret_cast<std::uintptr_t>(info.hInstApp) == c.shell_code);
            BOOST_TEST(info.hProcess == nullptr);
        }
    }
}

BOOST_AUTO_TEST_CASE(a_process_limit_is_a_shortage_of_resources_not_pending_io) {
    // A child process drops to an account that may have no process of its own (a limit of 0
    // binds every account but root's), then tries to start a program; it reports the outcome
    // through a pipe. Nothing of this process's own limits changes.
    struct outcome {
        BOOL started;
        DWORD error;
        std::uintptr_t shell_code;
    };
    // The child reports through the pipe because it may fail in ways its exit status alone cannot
    // describe.
    int channel[2];
    BOOST_REQUIRE_EQUAL(::pipe(channel), 0);
    // After the fork only the child changes its ids and limits, so the test process keeps its own.
    const pid_t child = ::fork();
    BOOST_REQUIRE_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        const rlimit none{0, 0};
        const uid_t nobody = 65534;
        // Exit code 3 means the child could not be set up, and 4 below means the write failed; the
        // parent shows either in its message.
        if ((::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ||
            ::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(3);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = L"open";
        info.lpFile = L"/bin/true";
        // A braced initializer evaluates its elements left to right, so GetLastError reads the
        // error right after the call.
        outcome seen{ShellExecuteExW(&info), GetLastError(), reinterpret_cast<std::uintptr_t>(info.hInstApp)};
        const bool written = ::write(channel[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
        ::_exit(written ? 0 : 4);
    }
    ::close(channel[1]);
    outcome seen{};
    pollfd readable{channel[0], POLLIN, 0};
    // Waits at most 30 seconds, and counts only a full-size read as an answer; the child's copy of
    // the structure has the same layout, since it is the same program.
    const bool answered = ::poll(&readable, 1, 30000) == 1 && ::read(channel[0], &seen, sizeof seen) == sizeof seen;
    ::close(channel[0]);
    // A child that never answered is killed, so the waitpid below cannot block.
    if (!answered) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    BOOST_REQUIRE_MESSAGE(answered, "the child gave no outcome (exit status " << status << ")");
    BOOST_TEST(!seen.started);
    BOOST_TEST(seen.error == ERROR_NO_SYSTEM_RESOURCES);
    BOOST_TEST(seen.shell_code == static_cast<std::uintptr_t>(SE_ERR_OOM));
}

BOOST_AUTO_TEST_CASE(wrong_structure_size_is_refused) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = 60;  // the 32-bit Windows size is not this structure's size here
    info.lpFile = L"/bin/true";
    // A structure size other than this one's is refused before anything else happens.
    BOOST_TEST(!ShellExecuteExW(&info));
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
    // A null structure is refused the same way.
    BOOST_TEST(!ShellExecuteExW(nullptr));
    BOOST_TEST(GetLastError() == ERROR_INVALID_PARAMETER);
}

BOOST_AUTO_TEST_CASE(exit_code_of_a_handle_that_is_no_process_fails_with_6) {
    DWORD code = 0;
    // This test starts no process, so this handle value names none.
    BOOST_TEST(!GetExitCodeProcess(reinterpret_cast<HANDLE>(0x7ffffff0), &code));
    BOOST_TEST(GetLastError() == ERROR_INVALID_HANDLE);
}

BOOST_AUTO_TEST_CASE(joined_arguments_split_back_into_the_same_arguments) {
    // Each row is joined and then split again, and must come back unchanged. Backslashes before a
    // closing quote, and quotes themselves, need escaping for that to hold.
    const std::vector<std::vector<std::wstring>> rows = {
        {},
        {L"--RegServer"},
        {L"--RegServer", L"a b", L"--elevated"},
        {L""},
        {L"x", L"", L"y"},
        {L"tab\there"},
        {L"say \"hi\""},
        {L"\"", L"\\\"", L"\\\\\""},
        {L"C:\\folder\\", L"trailing\\\\"},
        {L"back\\slash", L"two\\\\in the middle"},
        {L"\\\\server\\share with space\\"},
    };
    const struct {
        std::vector<std::wstring> arguments;
        std::wstring text;
    } plain[] = {
        {{L"--RegServer", L"--elevated"}, L"--RegServer --elevated"},
        {{L"a b"}, L"\"a b\""},
        {{L""}, L"\"\""},
        {{L"end\\ "}, L"\"end\\ \""},
        {{L"x\\"}, L"x\\"},
    };
    for (const auto& arguments : rows) {
        const std::wstring text = pal::join_command_line(arguments);
        // On failure, the message shows the joined text in UTF-8.
        BOOST_TEST((pal::split_command_line(text) == arguments), pal::utf16_to_utf8(text));
    }
    for (const auto& row : plain) BOOST_TEST((pal::join_command_line(row.arguments) == row.text));
}
