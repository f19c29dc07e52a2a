// The service program's start-up pieces in this process: the argument scan, the arguments of
// the elevated run, exit codes, the console title, and the message loop's ends and failures.
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/test/unit_test.hpp>

#include "pal/process.h"
#include "pal/utf16.h"
#include "support/recording_target.hpp"
#include "service/app_core.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/line_logger.hpp"
#include "support/pseudo_terminal.h"
#include "ticker_module.hpp"
#include "ticker_service_main.hpp"

namespace {

// An argument vector as the wide entry point gets it, the program's path first.
struct wide_arguments {
    std::vector<std::wstring> words;
    std::vector<wchar_t*> pointers;

    explicit wide_arguments(std::vector<std::wstring> arguments) : words(std::move(arguments)) {
        // The program's path comes first, so count() is one more than the row's arguments. This
        // path holds "/RegServer" inside a longer word: the empty row still expects no
        // registration, which shows the scan matches whole arguments only.
        words.insert(words.begin(), L"/opt/RegServer x/quellmar");
        // Each pointer points into a string in words, so words must not change after this loop. On
        // an empty argument, &word[0] gives that string's terminating null, which the row with L""
        // relies on.
        for (std::wstring& word : words) pointers.push_back(&word[0]);
        // The closing null matches the argv[argc] slot of a real entry point.
        pointers.push_back(nullptr);
    }
    int count() const { return static_cast<int>(words.size()); }
    wchar_t** vector() { return pointers.data(); }
};

// A module with a root logger whose records the test reads.
struct module_fixture {
    ticker_module module;
    boost::shared_ptr<soul_test::recording_target> target = boost::make_shared<soul_test::recording_target>();

    module_fixture() {
        // Trace level with an empty name keeps every record, so the test can find the loop's start
        // and stop messages.
        module.logger = boost::make_shared<soul::line_logger>("", soul::level::trace, boost::shared_ptr<soul::timer>());
        module.logger->set_log_target(target);
    }
    // Clears the process-wide app core so a core set in one test is not still in place in the
    // next.
    ~module_fixture() { set_process_app_core(boost::shared_ptr<app_core>()); }

    // Joining records with "\n" lets one search span several records, such as "Message loop
    // stopped." followed by the banner and the soft-shutdown line.
    std::string log() const {
        std::string text;
        for (std::string const& line : target->texts()) text += line + "\n";
        return text;
    }
};

}  // namespace

// The rows show what the scan accepts. "/", "-" and "--" prefixes all count for registration, in
// any case. Only "--elevated" sets elevated. Any suffix such as ":" or "=1" rejects the argument,
// and "-Embedding" is not a registration switch.
BOOST_AUTO_TEST_CASE(the_argument_scan_compares_whole_arguments) {
    const struct {
        std::vector<std::wstring> arguments;
        bool registration;
        bool elevated;
    } rows[] = {
        {{}, false, false},
        {{L"/RegServer"}, true, false},
        {{L"-REGSERVER"}, true, false},
        {{L"--RegServer"}, true, false},
        {{L"--service"}, true, false},
        {{L"/UnregServer"}, true, false},
        {{L"-unregserver", L"--ELEVATED"}, true, true},
        {{L"--elevated", L"/service"}, true, true},
        {{L"/RegServer:"}, false, false},
        {{L"--regserver=1"}, false, false},
        {{L"/elevated"}, false, false},
        {{L"-elevated"}, false, false},
        {{L"--port", L"6301"}, false, false},
        {{L"x/regserver"}, false, false},
        {{L"-Embedding"}, false, false},
    };
    for (auto const& row : rows) {
        wide_arguments arguments(row.arguments);
        const registration_switches found = scan_registration_switches(arguments.count(), arguments.vector());
        // The joined command line labels a failing row.
        BOOST_TEST(found.registration == row.registration, pal::utf16_to_utf8(pal::join_command_line(row.arguments)));
        BOOST_TEST(found.elevated == row.elevated, pal::utf16_to_utf8(pal::join_command_line(row.arguments)));
    }
}

// join_arguments receives the program path too, yet the split result must equal the row alone, so
// the path is left out. Spaces, embedded quotes, a trailing backslash and an empty argument must
// all survive a quote-and-split round trip.
BOOST_AUTO_TEST_CASE(the_elevated_run_gets_the_same_arguments) {
    const std::vector<std::vector<std::wstring>> rows = {
        {L"--RegServer"},       {L"--RegServer", L"--log-level", L"60"},
        {L"--Service", L"a b"}, {L"--RegServer", L"say \"hi\"", L"C:\\folder\\"},
        {L"--RegServer", L""},
    };
    for (auto const& row : rows) {
        wide_arguments arguments(row);
        const std::wstring parameters = join_arguments(arguments.count(), arguments.vector()) + L" --elevated";
        std::vector<std::wstring> expected = row;
        expected.push_back(L"--elevated");
        BOOST_TEST((pal::split_command_line(parameters) == expected), pal::utf16_to_utf8(parameters));
    }
}

// The rows show that the exit status is the result's low byte, except that a nonzero result whose
// low byte is 0 gives 1. For example, 1063 gives 1063 mod 256 = 39, and 256 gives 1 rather than 0.
// E_FAIL keeps its low byte 5, and 0x80040100 gives 1.
BOOST_AUTO_TEST_CASE(a_failure_never_leaves_the_process_as_success) {
    const struct {
        long result;
        int status;
    } rows[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {-1, 255},
        {1063, 39},
        {256, 1},
        {static_cast<long>(static_cast<HRESULT>(E_FAIL)), 5},
        {static_cast<long>(PAL_HRESULT(0x80040100u)), 1},
        {static_cast<long>(PAL_HRESULT(0x80004015u)), 0x15},
    };
    for (auto const& row : rows) BOOST_TEST(process_exit_code(row.result) == row.status, row.result);
}

BOOST_FIXTURE_TEST_CASE(without_a_wiring_object_the_message_loop_ends_at_once, module_fixture) {
    // With no core set, RunMessageLoop returns without waiting for a quit, yet it still logs its
    // start, its stop and the soft-shutdown banner.
    set_process_app_core(boost::shared_ptr<app_core>());
    module.RunMessageLoop();
    const std::string log_text = log();
    BOOST_TEST(log_text.find("Starting message loop.\n") != std::string::npos);
    BOOST_TEST(log_text.find("Message loop stopped.\n----------------------------\nTicker service soft shutdown\n") !=
               std::string::npos);
}

BOOST_FIXTURE_TEST_CASE(an_exception_of_any_type_in_a_loop_step_is_logged_and_the_loop_goes_on, module_fixture) {
    soul::asyncore loop(module.logger->create_sublogger("asyncore", soul::level::parent));
    boost::shared_ptr<app_core> core = boost::make_shared<app_core>(
        loop.get_shared_ptr(), boost::shared_ptr<event_server_instance>(), module.logger, 0, false);
    set_process_app_core(core);
    // The thread's message queue exists from its first look at it, as the module's pre-loop makes it.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    int ran_after = 0;
    // Steps run in queue order. A standard exception, then a thrown int, then a counter step, then
    // the quit. So the counter can only run if the loop survived both failures.
    loop.run_on_main_thread([] { throw std::runtime_error("the first failure"); }, "throws a standard exception");
    loop.run_on_main_thread([] { throw 42; }, "throws a number");
    loop.run_on_main_thread([&ran_after] { ++ran_after; }, "runs after the failures");
    loop.run_on_main_thread([] { PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0); }, "quits");
    module.RunMessageLoop();
    // Exactly 1 shows the step after the failures ran once and that the loop reached the quit.
    BOOST_TEST(ran_after == 1);
    const std::string log_text = log();
    BOOST_TEST(log_text.find("C++ exception caught in main message loop.\n  What: the first failure\n") !=
               std::string::npos);
    BOOST_TEST(log_text.find("Exception of an unknown type caught in main message loop.\n") != std::string::npos);
    BOOST_TEST(log_text.find("Message loop stopped.\n") != std::string::npos);
    // The core is cleared while core and loop are still in scope, before either is destroyed.
    set_process_app_core(boost::shared_ptr<app_core>());
}

BOOST_FIXTURE_TEST_CASE(the_console_title_is_the_version_text_as_it_stands, module_fixture) {
    const struct {
        const char* content;  // null: no file
        std::string title;
    } rows[] = {
        {"ProductVersion=2.4.1\npurpose=test\n", "Nuv Ticker Service version 2.4.1"},
        {"purpose=test\n", "Nuv Ticker Service version "},
        {nullptr, "Nuv Ticker Service version 0.0.0"},
        {"ProductVersion=1.0 %s%n%x%%\n", "Nuv Ticker Service version 1.0 %s%n%x%%"},
        {"ProductVersion=9.9\r\n", "Nuv Ticker Service version 9.9"},
        {"ProductVersion=", "Nuv Ticker Service version "},
    };
    // The 27-character prefix plus 300 digits is 327 characters, longer than the console keeps.
    const std::string long_version(300, '7');
    soul_test::settings_file_beside_program file("quellmar-title");
    for (auto const& row : rows) {
        if (row.content != nullptr)
            file.put(row.content);
        else
            file.remove();
        pseudo_terminal terminal;
        // The buffer is larger than 259, so any cut comes from the console and not from
        // GetConsoleTitleA.
        char title[512] = {0};
        {
            // The title goes to the pseudo terminal only while the standard streams are swapped.
            // Reading it inside the same scope sees that terminal's title.
            standard_streams_swap swap(terminal.terminal);
            module.set_version_title(file.name);
            GetConsoleTitleA(title, sizeof title);
        }
        BOOST_TEST(std::string(title) == row.title);
    }
    // A title longer than the console keeps is cut, never overrun.
    file.put("ProductVersion=" + long_version + "\n");
    pseudo_terminal terminal;
    char title[512] = {0};
    {
        standard_streams_swap swap(terminal.terminal);
        module.set_version_title(file.name);
        GetConsoleTitleA(title, sizeof title);
    }
    // 259 is the length the console keeps, so the 327-character title is cut there.
    BOOST_TEST(std::string(title).size() == 259u);
    BOOST_TEST(std::string(title).compare(0, 27, "Nuv Ticker Service version ") == 0);
}

// A service has no console, even when its standard handles are a terminal: its title is left as
// it was.
BOOST_FIXTURE_TEST_CASE(a_service_run_sends_no_console_title, module_fixture) {
    soul_test::settings_file_beside_program file("quellmar-service-title");
    file.put("ProductVersion=2.4.1\n");
    pseudo_terminal terminal;
    char title[512] = {0};
    {
        standard_streams_swap swap(terminal.terminal);
        // A known title set first lets the check show that set_version_title left it alone.
        BOOST_TEST_REQUIRE(SetConsoleTitleA("before the run"));
        module.m_bService = true;
        module.set_version_title(file.name);
        GetConsoleTitleA(title, sizeof title);
    }
    BOOST_TEST(std::string(title) == "before the run");
}
