/*
 * Tests ticker_protocol_control_adapter::dispatch against a recording_ticker. Each request is
 * built as a tag, "on_ticker", a ticker name and a command, followed by the command's arguments.
 * The table from command_cases drives the mapping, argument-count and failure-text tests. Further
 * cases cover integer conversion, set_loop's mode check, unknown commands and exceptions passing
 * through. The last test checks the free helpers check_argument_count, check_ticker_argument_count
 * and reply_status_word directly.
 */
#include <boost/test/unit_test.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "recording_ticker.hpp"
#include "socketserver/ticker_protocol_control_adapter.hpp"
#include "socketserver/tickertalk_reply.hpp"

namespace {

typedef std::vector<std::string> field_list;

// One ticker command with arguments of the right count.
struct command_case {
    std::string command;
    field_list arguments;
    std::string expected_call;  // as recording_ticker writes it; integers converted
    // Reply text on success. It is empty for most commands, a fixed "Running ..." text for pause
    // and continue, and the ticker's groups field for the two group lists.
    std::string success_text;
    std::string failure_text;  // empty: the operation reports nothing
    // False only for the two group-list commands, which take any number of arguments and ignore
    // them.
    bool count_checked;
};

// Built once, on first use. Integer fields are sent as "007", "-3", "0042" and "+2" but expected
// back as 7, -3, 42 and 2. The adapter therefore accepts leading zeros and signs, and the ticker
// records the converted number.
const std::vector<command_case>& command_cases() {
    static const std::vector<command_case> cases = {
        {"SetNextGroup", {"g 1"}, "SetNextGroup(g 1)", "", "SetNextGroup failed.", true},
        {"AddGroupAfterGroup",
         {"after", "<group/>"},
         "AddGroupAfterGroup(after|<group/>)",
         "",
         "AddGroupAfterGroup failed.",
         true},
        {"AddGroupFromText",
         {"after", "name", "some text", "td", "sd", "ed", "tp", "007", "log", "enter"},
         "AddGroupFromText(after|name|some text|td|sd|ed|tp|7|log|enter)",
         "",
         "AddGroupFromText failed.",
         true},
        {"AddGroupAfterCurrent",
         {"<group/>"},
         "AddGroupAfterCurrent(<group/>)",
         "",
         "AddGroupAfterCurrent failed.",
         true},
        {"AddIndFlipGroupFromText",
         {"-3", "name", "text", "d", "tp", "log", "0042", "enter", "exit"},
         "AddIndFlipGroupFromText(-3|name|text|d|tp|log|42|enter|exit)",
         "",
         "AddIndFlipGroupFromText failed.",
         true},
        {"AddFlipGroupFromText",
         {"after", "name", "text", "d", "tp", "log", "5", "enter", "exit"},
         "AddFlipGroupFromText(after|name|text|d|tp|log|5|enter|exit)",
         "",
         "AddFlipGroupFromText failed.",
         true},
        {"RunOnce",
         {"text", "d", "sd", "ed", "tp", "+2", "log", "enter"},
         "RunOnce(text|d|sd|ed|tp|2|log|enter)",
         "",
         "RunOnce failed.",
         true},
        {"AddIndGroupFromText",
         {"10", "name", "text", "d", "sd", "ed", "tp", "3", "log", "enter"},
         "AddIndGroupFromText(10|name|text|d|sd|ed|tp|3|log|enter)",
         "",
         "AddIndGroupFromText failed.",
         true},
        {"Flush", {}, "Flush()", "", "", true},
        {"ClearAll", {}, "ClearAll()", "", "", true},
        {"DeleteGroupWhenInactive", {"g"}, "MarkGroupForDeletion(g)", "", "DeleteGroupWhenInactive failed.", true},
        {"AddTTLGroupFromText",
         {"after", "name", "text", "td", "sd", "ed", "tp", "1", "log", "enter", "30"},
         "AddTTLGroupFromText(after|name|text|td|sd|ed|tp|1|log|enter|30)",
         "",
         "AddTTLGroupFromText failed.",
         true},
        {"AddPriorityGroup", {"g"}, "AddPriorityGroup(g)", "", "AddPriorityGroup failed.", true},
        {"AddGroupToRunOncePriorityQueue",
         {"<group/>"},
         "AddGroupToRunOncePriorityQueue(<group/>)",
         "",
         "AddGroupToRunOncePriorityQueue failed.",
         true},
        {"set_loop", {"yes"}, "SetLoopMode(yes)", "", "", true},
        {"pause_ticker", {}, "PauseTicker()", "Running pause on ticker", "", true},
        {"continue_ticker", {}, "ContinueTicker()", "Running continue on ticker", "", true},
        {"GetGroups", {}, "GetGroups()", "news\nsport\n", "", false},
        {"GetGroupsWithContent", {}, "GetGroupsWithContent()", "news: a b\n", "", false},
    };
    return cases;
}

// Four fields come before the arguments, so the first argument is at index 4. For example,
// request("Flush", {}) gives {"7", "on_ticker", "news", "Flush"}.
field_list request(std::string const& command, field_list const& arguments) {
    field_list fields = {"7", "on_ticker", "news", command};
    fields.insert(fields.end(), arguments.begin(), arguments.end());
    return fields;
}

// Boost builds a fresh fixture for each test case, so calls, answer and on_call start clean in
// every test.
struct adapter_fixture {
    boost::shared_ptr<recording_ticker> ticker = boost::make_shared<recording_ticker>();
    // Declared after ticker so that member initialisation order has the ticker built before the
    // adapter takes it.
    ticker_protocol_control_adapter adapter{ticker};

    ticker_result run(std::string const& command, field_list const& arguments) {
        field_list fields = request(command, arguments);
        return adapter.dispatch(fields);
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(every_command_calls_its_operation_with_its_arguments_in_order, adapter_fixture) {
    // Ties the table to its 19 entries, so an entry removed without updating this count fails here
    // rather than going untested.
    BOOST_REQUIRE_EQUAL(command_cases().size(), 19u);
    for (command_case const& c : command_cases()) {
        BOOST_TEST_CONTEXT(c.command) {
            // Cleared per case so that calls[0] is this command's own call.
            ticker->calls.clear();
            ticker_result result = run(c.command, c.arguments);
            BOOST_CHECK(result.success);
            BOOST_CHECK_EQUAL(result.text, c.success_text);
            BOOST_REQUIRE_EQUAL(ticker->calls.size(), 1u);
            BOOST_CHECK_EQUAL(ticker->calls[0], c.expected_call);
        }
    }
}

// Each count-checked command is sent one argument too many and, if it has any, one too few. The
// expected count is the table's own argument count. For example, SetNextGroup with {"g 1",
// "extra"} must answer "SetNextGroup: Wrong argument count. Got 2, expected 1."
BOOST_FIXTURE_TEST_CASE(a_wrong_argument_count_is_refused_before_the_ticker_is_called, adapter_fixture) {
    for (command_case const& c : command_cases()) {
        if (!c.count_checked) continue;
        const int count = static_cast<int>(c.arguments.size());
        std::vector<field_list> wrong = {c.arguments};
        wrong[0].push_back("extra");
        // Commands that take no arguments get only the "one extra" case, since there is nothing to
        // remove.
        if (count > 0) wrong.push_back(field_list(c.arguments.begin(), c.arguments.end() - 1));
        for (field_list const& arguments : wrong) {
            BOOST_TEST_CONTEXT(c.command << " with " << arguments.size() << " arguments") {
                ticker->calls.clear();
                ticker_result result = run(c.command, arguments);
                BOOST_CHECK(!result.success);
                BOOST_CHECK_EQUAL(result.text, c.command + ": Wrong argument count. Got " +
                                                   std::to_string(arguments.size()) + ", expected " +
                                                   std::to_string(count) + ".");
                BOOST_CHECK(ticker->calls.empty());
            }
        }
    }
    // Nine arguments for RunOnce's eight.
    BOOST_CHECK_EQUAL(run("RunOnce", field_list(9, "1")).text, "RunOnce: Wrong argument count. Got 9, expected 8.");
}

// Setting answer to false makes every bool operation refuse. Commands with an empty failure_text
// are skipped because their operations return nothing for the adapter to report.
BOOST_FIXTURE_TEST_CASE(a_refusing_ticker_gives_the_commands_failure_text, adapter_fixture) {
    ticker->answer = false;
    for (command_case const& c : command_cases()) {
        if (c.failure_text.empty()) continue;
        BOOST_TEST_CONTEXT(c.command) {
            ticker_result result = run(c.command, c.arguments);
            BOOST_CHECK(!result.success);
            BOOST_CHECK_EQUAL(result.text, c.failure_text);
        }
    }
}

// The extra fields are not passed to the ticker: each command makes exactly one call, two in all.
BOOST_FIXTURE_TEST_CASE(the_group_lists_take_any_arguments_and_ignore_them, adapter_fixture) {
    ticker_result result = run("GetGroups", {"x", "y z"});
    BOOST_CHECK(result.success);
    BOOST_CHECK_EQUAL(result.text, "news\nsport\n");
    result = run("GetGroupsWithContent", {"1"});
    BOOST_CHECK(result.success);
    BOOST_CHECK_EQUAL(result.text, "news: a b\n");
    BOOST_CHECK_EQUAL(ticker->calls.size(), 2u);
}

namespace {

// refused_value is the field text the error must quote; when refused is false the request must
// reach the ticker instead.
struct conversion_case {
    std::string command;
    field_list arguments;
    bool refused;
    std::string refused_value;
};

}  // namespace

// Integer fields are converted in argument order, and the first bad one is named exactly as sent,
// including " 5" and "". "2147483648" is refused while "-2147483648" is accepted, which matches
// the range of int. Fields that are not integer parameters, such as a log message, are never
// converted.
BOOST_FIXTURE_TEST_CASE(integers_are_converted_in_order_and_the_first_bad_one_is_named, adapter_fixture) {
    const std::vector<conversion_case> cases = {
        {"AddGroupFromText", {"a", "n", "t", "td", "sd", "ed", "tp", "x", "l", "e"}, true, "x"},
        // Interval before duration; both bad: only the interval is named.
        {"AddIndFlipGroupFromText", {"i", "n", "t", "d", "tp", "l", "dur", "e", "x"}, true, "i"},
        {"AddIndFlipGroupFromText", {"1", "n", "t", "d", "tp", "l", "dur", "e", "x"}, true, "dur"},
        // Only the duration is a number: a log message that is no number reaches the ticker.
        {"AddFlipGroupFromText", {"a", "n", "t", "d", "tp", "not a number", "4", "e", "x"}, false, ""},
        {"AddFlipGroupFromText", {"a", "n", "t", "d", "tp", "l", "5s", "e", "x"}, true, "5s"},
        {"RunOnce", {"t", "d", "sd", "ed", "tp", "", "l", "e"}, true, ""},
        {"AddIndGroupFromText", {"every", "n", "t", "d", "sd", "ed", "tp", "pad", "l", "e"}, true, "every"},
        {"AddIndGroupFromText", {"2", "n", "t", "d", "sd", "ed", "tp", "pad", "l", "e"}, true, "pad"},
        // Padding before time to live.
        {"AddTTLGroupFromText", {"a", "n", "t", "td", "sd", "ed", "tp", "p", "l", "e", "ttl"}, true, "p"},
        {"AddTTLGroupFromText",
         {"a", "n", "t", "td", "sd", "ed", "tp", "1", "l", "e", "2147483648"},
         true,
         "2147483648"},
        {"AddTTLGroupFromText", {"a", "n", "t", "td", "sd", "ed", "tp", "1", "l", "e", "-2147483648"}, false, ""},
        {"AddGroupFromText", {"a", "n", "t", "td", "sd", "ed", "tp", " 5", "l", "e"}, true, " 5"},
        {"AddGroupFromText", {"a", "n", "t", "td", "sd", "ed", "tp", "1.5", "l", "e"}, true, "1.5"},
    };
    for (conversion_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.command << " with '" << c.refused_value << "'") {
            ticker->calls.clear();
            ticker_result result = run(c.command, c.arguments);
            if (c.refused) {
                BOOST_CHECK(!result.success);
                // The quoted value is the raw field, so an empty field gives "Could not convert
                // parameter '' to integer."
                BOOST_CHECK_EQUAL(result.text, "Could not convert parameter '" + c.refused_value + "' to integer.");
                BOOST_CHECK(ticker->calls.empty());
            } else {
                BOOST_CHECK(result.success);
                BOOST_CHECK_EQUAL(ticker->calls.size(), 1u);
            }
        }
    }
}

// SetLoopMode is called for every mode. Only the exact, case-sensitive "yes" and "no" give
// success; any other mode fails with a text that quotes it.
BOOST_FIXTURE_TEST_CASE(set_loop_passes_any_mode_on_and_answers_ok_only_for_yes_and_no, adapter_fixture) {
    const std::vector<std::pair<std::string, bool>> modes = {
        {"yes", true}, {"no", true}, {"maybe", false}, {"Yes", false}, {"", false}};
    for (auto const& mode : modes) {
        BOOST_TEST_CONTEXT("mode '" << mode.first << "'") {
            ticker->calls.clear();
            ticker_result result = run("set_loop", {mode.first});
            BOOST_CHECK_EQUAL(result.success, mode.second);
            BOOST_CHECK_EQUAL(result.text, mode.second ? "" : "set_loop failed. Mode='" + mode.first + "'");
            BOOST_REQUIRE_EQUAL(ticker->calls.size(), 1u);
            BOOST_CHECK_EQUAL(ticker->calls[0], "SetLoopMode(" + mode.first + ")");
        }
    }
}

BOOST_FIXTURE_TEST_CASE(unknown_commands_and_short_requests_do_not_reach_the_ticker, adapter_fixture) {
    // Command names are matched case-sensitively, so "flush" and "Set_loop" are unknown;
    // "on_ticker" is not a ticker command either.
    for (std::string command : {"Set_loop", "flush", "Pause_ticker", "getgroups", "", "on_ticker"}) {
        BOOST_TEST_CONTEXT("command '" << command << "'") {
            ticker_result result = run(command, {});
            BOOST_CHECK(!result.success);
            BOOST_CHECK_EQUAL(result.text, "Command not implemented on ticker: '" + command + "'");
        }
    }
    // Passed straight to dispatch, bypassing request, so that fewer than the four prefix fields
    // arrive; the reply text starts with a space.
    for (field_list fields : {field_list{}, field_list{"1"}, field_list{"1", "on_ticker", "news"}}) {
        ticker_result result = adapter.dispatch(fields);
        BOOST_CHECK(!result.success);
        BOOST_CHECK_EQUAL(result.text, " Wrong argument count. Expected at least 4.");
    }
    // Covers all nine refused requests above: not one of them reached the ticker.
    BOOST_CHECK(ticker->calls.empty());
}

BOOST_FIXTURE_TEST_CASE(exceptions_of_the_ticker_pass_through, adapter_fixture) {
    // The exception is thrown after the call is recorded. dispatch does not catch it, so it
    // reaches the caller for both a void operation and a bool one.
    ticker->on_call = [] { throw std::runtime_error("ticker broke"); };
    BOOST_CHECK_THROW(run("Flush", {}), std::runtime_error);
    BOOST_CHECK_THROW(run("SetNextGroup", {"g"}), std::runtime_error);
}

// check_argument_count counts the fields after the tag and command. Its last flag demands an exact
// count when true and at least that many when false. On success it leaves text as it was.
// check_ticker_argument_count counts past four prefix fields: {"1", "on_ticker", "t", "Any"} has 0
// arguments, so it fails.
BOOST_AUTO_TEST_CASE(argument_count_texts_and_status_words) {
    std::string text = "untouched";
    BOOST_CHECK(check_argument_count("AddTicker", {"1", "AddTicker", "x"}, 1, text, true));
    BOOST_CHECK_EQUAL(text, "untouched");
    BOOST_CHECK(!check_argument_count("AddTicker", {"1", "AddTicker"}, 1, text, true));
    BOOST_CHECK_EQUAL(text, "AddTicker: Wrong argument count. Got 0, expected 1.");
    BOOST_CHECK(check_argument_count("on_ticker", {"1", "on_ticker", "a", "b", "c"}, 2, text, false));
    BOOST_CHECK(!check_argument_count("on_ticker", {"1", "on_ticker", "a"}, 2, text, false));
    BOOST_CHECK_EQUAL(text, "on_ticker: Wrong argument count. Got 1, expected at least 2.");

    ticker_result result;
    // Set to true beforehand so that the check visibly sets it to false.
    result.success = true;
    BOOST_CHECK(!check_ticker_argument_count("Any", {"1", "on_ticker", "t", "Any"}, 1, result, false));
    BOOST_CHECK(!result.success);
    BOOST_CHECK_EQUAL(result.text, "Any: Wrong argument count. Got 0, expected at least 1.");

    BOOST_CHECK_EQUAL(reply_status_word(true), "ok");
    BOOST_CHECK_EQUAL(reply_status_word(false), "error");
}
