/*
 * Exercises the ticker control's editing commands through a ticker_fixture: inserting groups at
 * each kind of place, deleting, marking, moving and clearing them, editing elements, and reporting
 * groups. Most tests are tables. Each case builds a fresh fixture, runs an optional setup, clears
 * the recording logger, runs one operation, then checks its boolean result, the listed group
 * order, the current group name, and the log records or the captured standard error stream.
 * Removal cases also pull four elements and compare the trace. Further tests cover hub
 * subscriptions made and ended through the fixture's client, and the escaping and bounding of
 * client-supplied text in the log.
 */
#include <boost/test/unit_test.hpp>

#include <functional>
#include <string>
#include <vector>

#include "engine/run_once_numbering.hpp"
#include "support/captured_stream.hpp"
#include "ticker_fixture.hpp"

namespace {

// Runs before the logger is cleared, so log lines written while preparing a case are never
// searched by the checks.
typedef std::function<void(ticker_fixture&)> setup_step;
// Returns the command's boolean result, which each case compares with its expected value.
typedef std::function<bool(ticker_fixture&)> operation;

// Adds a carousel group named name, holding one element per space-separated key, after the group
// follow; an empty follow puts it at the front, as the "after an empty name" case shows.
bool after(ticker_fixture& t, std::string const& follow, std::string const& name, std::string const& keys = "k") {
    return t.ticker->AddGroupAfterGroup(follow, group_doc(name, keys));
}

// Groups A, B, C in the carousel with A current, before anything was pulled.
void three_groups(ticker_fixture& t) {
    // The first group into an empty ticker becomes current, so A is current here. A holds two
    // elements, which is why an untouched ticker pulls "A1 A2 B1 C1".
    BOOST_REQUIRE(after(t, "", "A", "A1 A2"));
    BOOST_REQUIRE(after(t, "A", "B", "B1"));
    BOOST_REQUIRE(after(t, "B", "C", "C1"));
}

// Setup for cases that must start from an empty ticker.
void nothing(ticker_fixture&) {}

// A group carrying this element subscribes through the fixture's client, so each such group adds
// one entry to t.client->subscriptions.
const std::string hub_url = "<subscribeurl>http://hub:80/x</subscribeurl>";

// Runs the operation with the standard error stream captured into error_stream.
bool run_capturing_errors(operation const& op, ticker_fixture& t, std::string& error_stream) {
    // The capture lasts only for the operation; its text is read while captured is still in scope.
    const captured_stream captured(std::cerr);
    const bool result = op(t);
    error_stream = captured.text();
    return result;
}

}  // namespace

BOOST_AUTO_TEST_CASE(insert_table) {
    // The element tag is never closed, so the document is not well-formed and every insertion of
    // it must fail in ParseXML.
    const std::string broken = "<group name=\"X\"><element key=\"1\"></group>";
    struct {
        const char* name;
        setup_step setup;
        operation op;
        bool result;
        std::string groups;   // ListGroups afterwards
        std::string current;  // GetCurrentGroupName afterwards
        // A prefix the captured stream must start with, because parser detail follows it; empty
        // means nothing may be written at all.
        std::string error_stream;
        // Compared with each whole record text, so leading spaces such as in "  ParseXML problem."
        // are part of what must match.
        std::string log_line;  // a line the log must hold ("" for none)
    } const cases[] = {
        {"after current, three times: each goes right after the first", nothing,
         [](ticker_fixture& t) {
             // Traced: on an empty ticker "1" becomes current; "2" goes after it giving 1,2; "3"
             // again goes right after current 1, giving 1,3,2 with 1 still current.
             return t.ticker->AddGroupAfterCurrent(group_doc("1", "k")) &&
                    t.ticker->AddGroupAfterCurrent(group_doc("2", "k")) &&
                    t.ticker->AddGroupAfterCurrent(group_doc("3", "k"));
         },
         true, "1,3,2", "1", "", "AddGroupAfterCurrent"},
        {"after current of an active name", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddGroupAfterCurrent(group_doc("B", "k")); }, false, "A,B,C", "A", "",
         "AddGroupAfterCurrent: Already has group named B"},
        {"before current of an active name", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddGroupBeforeCurrent(group_doc("C", "k")); }, false, "A,B,C", "A",
         "", "AddGroupBeforeCurrent: Already has group named C"},
        {"after current: a document that does not parse", three_groups,
         [broken](ticker_fixture& t) { return t.ticker->AddGroupAfterCurrent(broken); }, false, "A,B,C", "A",
         "Parse error in TickerGroup::ParseXML :", "ParseXML problem."},
        {"before current on an empty ticker makes the group current", nothing,
         [](ticker_fixture& t) { return t.ticker->AddGroupBeforeCurrent(group_doc("X", "k")); }, true, "X", "X", "",
         "AddGroupBeforeCurrent"},
        {"before current", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddGroupBeforeCurrent(group_doc("X", "k")); }, true, "X,A,B,C", "A",
         "", ""},
        {"before current: a document that does not parse", three_groups,
         [broken](ticker_fixture& t) { return t.ticker->AddGroupBeforeCurrent(broken); }, false, "A,B,C", "A",
         "Parse error in TickerGroup::ParseXML :", "  ParseXML problem."},
        {"after a group", three_groups, [](ticker_fixture& t) { return after(t, "B", "X"); }, true, "A,B,X,C", "A", "",
         "AddGroupAfterGroup: B"},
        {"after the last group", three_groups, [](ticker_fixture& t) { return after(t, "C", "X"); }, true, "A,B,C,X",
         "A", "", ""},
        {"after an empty name goes to the front", three_groups, [](ticker_fixture& t) { return after(t, "", "X"); },
         true, "X,A,B,C", "A", "", ""},
        {"after a group that is not in the ticker", three_groups, [](ticker_fixture& t) { return after(t, "Q", "X"); },
         false, "A,B,C", "A", "", "AddGroupAfterGroup: Group 'Q' to follow X not in ticker."},
        {"after a group, with an active name", three_groups, [](ticker_fixture& t) { return after(t, "C", "A"); },
         false, "A,B,C", "A", "  Already has group named A\n", ""},
        {"after an independent group's name: not in the carousel",
         [](ticker_fixture& t) { BOOST_REQUIRE(t.ticker->AddIndependentGroup(group_doc("I", "k"))); },
         [](ticker_fixture& t) { return after(t, "I", "X"); }, false, "I", "", "",
         "AddGroupAfterGroup: Group 'I' to follow X not in ticker."},
        {"after a group: a document that does not parse", three_groups,
         [broken](ticker_fixture& t) { return t.ticker->AddGroupAfterGroup("A", broken); }, false, "A,B,C", "A",
         "Parse error in TickerGroup::ParseXML :", "  ParseXML problem."},
        {"independent groups go to the front of their list, after the carousel groups", three_groups,
         [](ticker_fixture& t) {
             // Each independent group goes to the front of the independent list, so J ends up
             // before I, and both are listed after the carousel: A,B,C,J,I.
             return t.ticker->AddIndependentGroup(group_doc("I", "k")) &&
                    t.ticker->AddIndependentGroup(group_doc("J", "k"));
         },
         true, "A,B,C,J,I", "A", "", "AddIndependentGroup"},
        {"an independent group with a carousel group's name", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddIndependentGroup(group_doc("C", "k")); }, false, "A,B,C", "A", "",
         "AddIndependentGroup: Already has group named C"},
        {"a carousel group with an independent group's name",
         [](ticker_fixture& t) { BOOST_REQUIRE(t.ticker->AddIndependentGroup(group_doc("I", "k"))); },
         [](ticker_fixture& t) { return after(t, "", "I"); }, false, "I", "", "  Already has group named I\n", ""},
        {"independent: a document that does not parse", nothing,
         [broken](ticker_fixture& t) { return t.ticker->AddIndependentGroup(broken); }, false, "", "",
         "Parse error in TickerGroup::ParseXML :", "  ParseXML problem."},
        {"superseding goes right after the current group and becomes current", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddGroupSuperseedCurrent(group_doc("S", "k")); }, true, "A,S,B,C",
         "S", "", "AddGroupSuperseedCurrent:"},
        {"superseding on an empty ticker", nothing,
         [](ticker_fixture& t) { return t.ticker->AddGroupSuperseedCurrent(group_doc("S", "k")); }, true, "S", "S", "",
         ""},
        {"superseding while a superseding group is current waits after it", three_groups,
         [](ticker_fixture& t) {
             // S goes after A and becomes current; T arrives while superseding S is current, so it
             // waits right after S and does not become current: A,S,T,B,C.
             return t.ticker->AddGroupSuperseedCurrent(group_doc("S", "k")) &&
                    t.ticker->AddGroupSuperseedCurrent(group_doc("T", "k"));
         },
         true, "A,S,T,B,C", "S", "", ""},
        {"superseding with an active name", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddGroupSuperseedCurrent(group_doc("A", "k")); }, false, "A,B,C", "A",
         "", "AddGroupSuperseedCurrent: Already has group named A"},
        {"superseding: a document that does not parse", three_groups,
         [broken](ticker_fixture& t) { return t.ticker->AddGroupSuperseedCurrent(broken); }, false, "A,B,C", "A",
         "Parse error in TickerGroup::ParseXML :", "ParseXML problem."},
        {"run-once groups are not listed and may share a name among themselves", three_groups,
         [](ticker_fixture& t) {
             // Both run-once groups named R are accepted, and neither shows in ListGroups.
             return t.ticker->AddGroupToRunOncePriorityQueue(group_doc("R", "k")) &&
                    t.ticker->AddGroupToRunOncePriorityQueue(group_doc("R", "k"));
         },
         true, "A,B,C", "A", "", ""},
        {"a run-once group with an active name", three_groups,
         [](ticker_fixture& t) { return t.ticker->AddGroupToRunOncePriorityQueue(group_doc("B", "k")); }, false,
         "A,B,C", "A", "  Already has group named B\n", ""},
        {"run-once: a document that does not parse", nothing,
         [broken](ticker_fixture& t) { return t.ticker->AddGroupToRunOncePriorityQueue(broken); }, false, "", "",
         "Parse error in TickerGroup::ParseXML :", "  ParseXML problem."},
        {"a name is free again as soon as its current group is marked for deletion",
         [](ticker_fixture& t) {
             // A is current, so marking it keeps it shown until its pass ends. A marked group is
             // no longer listed, so the new A inserted after it shows as A,B,C while the marked A
             // stays current.
             three_groups(t);
             BOOST_REQUIRE(t.ticker->MarkGroupForDeletion("A"));
         },
         [](ticker_fixture& t) { return t.ticker->AddGroupAfterCurrent(group_doc("A", "k")); }, true, "A,B,C", "A", "",
         ""},
    };
    // Every case gets its own fixture, so no state leaks from one case into the next.
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            ticker_fixture t;
            c.setup(t);
            // Cleared after setup so only the operation's own records can satisfy log_line.
            t.logger->clear();
            std::string error_stream;
            const bool result = run_capturing_errors(c.op, t, error_stream);
            BOOST_TEST(result == c.result);
            BOOST_TEST(joined(t.ticker->ListGroups()) == c.groups);
            BOOST_TEST(t.ticker->GetCurrentGroupName() == c.current);
            // An empty expectation demands a silent stream; otherwise only the start is compared,
            // since the parser's message continues with details.
            if (c.error_stream.empty())
                BOOST_TEST(error_stream == "");
            else
                BOOST_TEST(error_stream.compare(0, c.error_stream.size(), c.error_stream) == 0, error_stream);
            if (!c.log_line.empty()) {
                bool found = false;
                // Any level counts here; the record text must equal log_line exactly.
                for (recording_logger::record const& r : t.logger->records()) found = found || r.text == c.log_line;
                BOOST_TEST(found, "log line: " << c.log_line << "\n" << t.logger->dump());
            }
        }
    }
}

// Every ticker command that tickertalk answers with only "COMMAND failed." leaves its reason
// where the service's log takes it at its default level (50): a record of the ticker's logger,
// or a line on the standard error stream, which the service captures into its log.
BOOST_AUTO_TEST_CASE(every_refused_tickertalk_command_leaves_its_reason_in_the_log) {
    // A refused document that is not well-formed, as in the insertion table.
    const std::string broken = "<group name=\"X\"><element key=\"1\"></group>";
    // A record only counts if its level is at most this value, so a reason logged at a higher
    // level would fail the case.
    const int default_log_level = 50;
    struct {
        const char* name;
        operation op;
        std::string reason;
    } const cases[] = {
        {"SetNextGroup of an unknown group", [](ticker_fixture& t) { return t.ticker->SetNextGroup("Q"); },
         "SetNextGroup: No group named 'Q' among the 3 is currently active in the ticker."},
        {"AddGroupAfterGroup after an unknown group", [](ticker_fixture& t) { return after(t, "Q", "X"); },
         "AddGroupAfterGroup: Group 'Q' to follow X not in ticker."},
        {"AddGroupAfterGroup of an active name", [](ticker_fixture& t) { return after(t, "A", "B"); },
         "  Already has group named B"},
        {"AddGroupAfterGroup of a broken document",
         [broken](ticker_fixture& t) { return t.ticker->AddGroupAfterGroup("A", broken); }, "  ParseXML problem."},
        {"AddGroupAfterCurrent of an active name",
         [](ticker_fixture& t) { return t.ticker->AddGroupAfterCurrent(group_doc("A", "k")); },
         "AddGroupAfterCurrent: Already has group named A"},
        {"AddGroupAfterCurrent of a broken document",
         [broken](ticker_fixture& t) { return t.ticker->AddGroupAfterCurrent(broken); }, "ParseXML problem."},
        {"AddGroupToRunOncePriorityQueue of an active name",
         [](ticker_fixture& t) { return t.ticker->AddGroupToRunOncePriorityQueue(group_doc("C", "k")); },
         "  Already has group named C"},
        {"AddGroupFromText of an active name",
         [](ticker_fixture& t) { return t.ticker->AddGroupFromText("", "B", "x", "d", "", "", "p", 0, "", ""); },
         "  Already has group named B"},
        {"AddTTLGroupFromText after an unknown group",
         [](ticker_fixture& t) { return t.ticker->AddTTLGroupFromText("Q", "X", "x", "d", "", "", "p", 0, "", "", 2); },
         "AddGroupAfterGroup: Group 'Q' to follow X not in ticker."},
        {"AddFlipGroupFromText of an active name",
         [](ticker_fixture& t) { return t.ticker->AddFlipGroupFromText("", "C", "x", "d", "p", "", 0, "", ""); },
         "  Already has group named C"},
        {"AddIndGroupFromText of an active name",
         [](ticker_fixture& t) { return t.ticker->AddIndGroupFromText(5, "A", "x", "d", "", "", "p", 0, "", ""); },
         "AddIndGroupFromText: Already has group named A"},
        {"AddIndFlipGroupFromText of an active name",
         [](ticker_fixture& t) { return t.ticker->AddIndFlipGroupFromText(5, "B", "x", "d", "p", "", 0, "", ""); },
         "AddIndFlipGroupFromText: Already has group named B"},
        {"RunOnce of a name taken by a group of its own",
         [](ticker_fixture& t) {
             // A carousel group already holds the name runonce_0, and the numbering restarts so
             // RunOnce picks that same name and is refused.
             BOOST_REQUIRE(after(t, "", "runonce_0"));
             restart_run_once_numbering();
             return t.ticker->RunOnce("x", "d", "", "", "p", 0, "", "");
         },
         "RunOnce: Already has group named runonce_0"},
        {"RunOnce of no text",
         [](ticker_fixture& t) {
             // Restarted so the name in the expected reason is runonce_0 whatever earlier cases
             // ran.
             restart_run_once_numbering();
             return t.ticker->RunOnce("", "d", "", "", "p", 0, "", "");
         },
         "RunOnce failed: runonce_0 has no element to show"},
        {"DeleteGroupWhenInactive of an unknown group",
         [](ticker_fixture& t) { return t.ticker->MarkGroupForDeletion("Q"); },
         "MarkGroupForDeletion failed: group_name: Q is not found"},
        {"AddPriorityGroup of an unknown group", [](ticker_fixture& t) { return t.ticker->AddPriorityGroup("Q"); },
         "AddPriorityGroup: No group named 'Q' among the 3 is currently active in the ticker."},
        {"AddPriorityGroup of a group queued already",
         [](ticker_fixture& t) {
             // The first request queues B; the repeat is refused, and the reason reports queue
             // size 1.
             BOOST_REQUIRE(t.ticker->AddPriorityGroup("B"));
             return t.ticker->AddPriorityGroup("B");
         },
         "AddPriorityGroup: Group exist in priority queue and is ignored: B queue size = 1"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            ticker_fixture t;
            // Every case starts from A, B and C, which is why the "unknown group" reasons say
            // "among the 3".
            three_groups(t);
            t.logger->clear();
            std::string error_stream;
            const bool result = run_capturing_errors(c.op, t, error_stream);
            BOOST_TEST(!result);
            // On the error stream the reason must appear as a whole line, so the newline is part
            // of the search.
            bool found = error_stream.find(c.reason + "\n") != std::string::npos;
            for (recording_logger::record const& r : t.logger->records())
                found = found || (r.text == c.reason && r.level <= default_log_level);
            BOOST_TEST(found, "reason: " << c.reason << "\nerror stream: " << error_stream << "\nlog:\n"
                                         << t.logger->dump());
        }
    }
}

BOOST_AUTO_TEST_CASE(the_first_group_inserted_becomes_current_and_inserts_subscribe) {
    ticker_fixture t;
    // H goes into an empty ticker, so it becomes current, and its subscribe URL makes the first
    // subscription.
    BOOST_TEST(t.ticker->AddGroupAfterCurrent("<group name=\"H\">" + hub_url + "<element key=\"H1\"/></group>"));
    BOOST_TEST(t.ticker->GetCurrentGroupName() == "H");
    BOOST_TEST(t.client->subscriptions.size() == 1u);
    // P goes in front of current H but H stays current; P has no URL, so the count stays at one.
    BOOST_TEST(t.ticker->AddGroupBeforeCurrent(group_doc("P", "P1")));
    BOOST_TEST(t.ticker->GetCurrentGroupName() == "H");
    BOOST_TEST(t.client->subscriptions.size() == 1u);  // no URL, no subscription
    // Independent groups subscribe too, raising the count to two.
    BOOST_TEST(t.ticker->AddIndependentGroup("<group name=\"I\">" + hub_url + "<element key=\"I1\"/></group>"));
    BOOST_TEST(t.client->subscriptions.size() == 2u);

    // An already parsed group, as the exercisers insert it.
    const boost::shared_ptr<TickerGroup> group = make_ticker_group(t.manager, "X", t.logger, false);
    BOOST_REQUIRE(group->ParseXML("<group name=\"G\">" + hub_url + "<element key=\"G1\"/></group>"));
    // Subscription happens when the parsed group is inserted, not when it is parsed: the count
    // goes from 2 to 3 only after this call.
    BOOST_TEST(t.ticker->InsertGroupAfterGroup("H", group));
    BOOST_TEST(joined(t.ticker->ListGroups()) == "P,H,G,I");
    BOOST_TEST(t.client->subscriptions.size() == 3u);
    BOOST_TEST(group->subscribed());
}

BOOST_AUTO_TEST_CASE(removal_table) {
    struct {
        const char* name;
        setup_step setup;
        operation op;
        bool result;
        std::string groups;
        std::string current;
        int priority_queue_size;
        // Four pulls; "at_end" is written in the trace when the pass wraps and is not a pull
        // itself, and "-" is a pull that found nothing. So "A1 A2 C1 at_end A1" is four pulls with
        // one wrap.
        std::string pulls;  // what the next four pulls show
    } const cases[] = {
        {"delete a group that is not shown", three_groups, [](ticker_fixture& t) { return t.ticker->DeleteGroup("B"); },
         true, "A,C", "A", 0, "A1 A2 C1 at_end A1"},
        {"delete the current group: the carousel moves on first", three_groups,
         [](ticker_fixture& t) { return t.ticker->DeleteGroup("A"); }, true, "B,C", "B", 0, "B1 C1 at_end B1 C1"},
        {"delete the last group while current: the carousel wraps to the first",
         [](ticker_fixture& t) {
             // Four pulls (A1 A2 B1 C1) leave C current. Deleting C then wraps to A, so the next
             // pulls are A1 A2 B1, a wrap, then A1 again.
             three_groups(t);
             t.pull(4);
         },
         [](ticker_fixture& t) { return t.ticker->DeleteGroup("C"); }, true, "A,B", "A", 0, "A1 A2 B1 at_end A1"},
        {"delete the only group", [](ticker_fixture& t) { BOOST_REQUIRE(after(t, "", "A")); },
         [](ticker_fixture& t) { return t.ticker->DeleteGroup("A"); }, true, "", "", 0, "- - - -"},
        {"delete an empty name", three_groups, [](ticker_fixture& t) { return t.ticker->DeleteGroup(""); }, false,
         "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"delete a missing name", three_groups, [](ticker_fixture& t) { return t.ticker->DeleteGroup("Q"); }, false,
         "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"delete takes every occurrence of the name out of the priority queue",
         [](ticker_fixture& t) {
             // The queue holds C then B; deleting C leaves only B, so the expected size is 1.
             three_groups(t);
             BOOST_REQUIRE(t.ticker->AddPriorityGroup("C"));
             BOOST_REQUIRE(t.ticker->AddPriorityGroup("B"));
         },
         [](ticker_fixture& t) { return t.ticker->DeleteGroup("C"); }, true, "A,B", "A", 1, "A1 A2 B1 at_end A1"},
        {"delete an independent group",
         [](ticker_fixture& t) {
             three_groups(t);
             // With interval 0 and one tick, the next pull shows I1, so the independent group is
             // being shown when it is deleted. The pulls afterwards come from the carousel alone.
             BOOST_REQUIRE(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"0\"")));
             t.tick(1);
             t.pull();  // I1: the independent group is being shown
         },
         [](ticker_fixture& t) { return t.ticker->DeleteGroup("I"); }, true, "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"delete the group held for resuming: the superseding group's end resumes nothing",
         [](ticker_fixture& t) {
             // One pull shows A1, then S supersedes A and becomes current while A is held for
             // resuming. Deleting A leaves S current, and after S1 the carousel goes on to B
             // rather than back to A.
             three_groups(t);
             t.pull();
             BOOST_REQUIRE(t.ticker->AddGroupSuperseedCurrent(group_doc("S", "S1")));
         },
         [](ticker_fixture& t) { return t.ticker->DeleteGroup("A"); }, true, "S,B,C", "S", 0, "S1 B1 C1 at_end S1"},
        {"mark a group that is not shown: removed at once, its name stays queued",
         [](ticker_fixture& t) {
             three_groups(t);
             // B is queued before it is marked; marking removes B from the groups at once but
             // leaves its queue entry, so the size stays 1.
             BOOST_REQUIRE(t.ticker->AddPriorityGroup("B"));
         },
         [](ticker_fixture& t) { return t.ticker->MarkGroupForDeletion("B"); }, true, "A,C", "A", 1,
         "A1 A2 C1 at_end A1"},
        {"mark the current group: its pass ends first", three_groups,
         [](ticker_fixture& t) {
             // After A1 is shown, the mark lets A finish: the next pull is A2, then B1 C1, and the
             // following pass starts at B1. A is no longer listed but is still reported as
             // current.
             t.pull();
             return t.ticker->MarkGroupForDeletion("A");
         },
         true, "B,C", "A", 0, "A2 B1 C1 at_end B1"},
        {"mark an independent group that is not shown",
         [](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"0\"")));
         },
         [](ticker_fixture& t) { return t.ticker->MarkGroupForDeletion("I"); }, true, "", "", 0, "- - - -"},
        {"mark the independent group being shown: it leaves at the end of its pass",
         [](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddIndependentGroup(group_doc("I", "I1 I2", "interval=\"0\"")));
             t.tick(1);
             t.pull();
         },
         [](ticker_fixture& t) { return t.ticker->MarkGroupForDeletion("I"); }, true, "I", "", 0, "I2 - - -"},
        {"mark a missing name", three_groups, [](ticker_fixture& t) { return t.ticker->MarkGroupForDeletion("Q"); },
         false, "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"move the current group: it stays current at its new place", three_groups,
         [](ticker_fixture& t) {
             // A has shown A1 and is moved after C. It stays current, shows A2, then wraps, since
             // it is now last: at_end B1 C1 A1.
             t.pull();
             return t.ticker->MoveGroup("A", "C");
         },
         true, "B,C,A", "A", 0, "A2 at_end B1 C1 A1"},
        {"move to the front", three_groups, [](ticker_fixture& t) { return t.ticker->MoveGroup("C", ""); }, true,
         "C,A,B", "A", 0, "A1 A2 B1 at_end C1"},
        {"move after itself changes nothing", three_groups,
         [](ticker_fixture& t) { return t.ticker->MoveGroup("B", "B"); }, true, "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"move a missing group", three_groups, [](ticker_fixture& t) { return t.ticker->MoveGroup("Q", "A"); }, false,
         "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"move after a missing group", three_groups, [](ticker_fixture& t) { return t.ticker->MoveGroup("A", "Q"); },
         false, "A,B,C", "A", 0, "A1 A2 B1 C1"},
        {"clear a group: it stays, with nothing to show", three_groups,
         [](ticker_fixture& t) { return t.ticker->ClearGroup("A"); }, true, "A,B,C", "A", 0, "B1 C1 at_end B1 C1"},
        {"clear everything: the priority queue stays",
         [](ticker_fixture& t) {
             three_groups(t);
             BOOST_REQUIRE(t.ticker->AddPriorityGroup("B"));
         },
         [](ticker_fixture& t) {
             // ClearAll returns nothing, so the case reports success itself; the queued B
             // survives, giving size 1 with no groups.
             t.ticker->ClearAll();
             return true;
         },
         true, "", "", 1, "- - - -"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            ticker_fixture t;
            c.setup(t);
            BOOST_TEST(c.op(t) == c.result);
            BOOST_TEST(joined(t.ticker->ListGroups()) == c.groups);
            BOOST_TEST(t.ticker->GetCurrentGroupName() == c.current);
            BOOST_TEST(t.ticker->GetPriorityQueueSize() == c.priority_queue_size);
            // The trace is cleared so pulls made during setup do not appear in the comparison.
            t.trace.clear();
            t.pull(4);
            BOOST_TEST(t.result() == c.pulls);
        }
    }
}

BOOST_AUTO_TEST_CASE(removal_log_lines) {
    ticker_fixture t;
    three_groups(t);
    t.logger->clear();
    // An empty name is refused; its failure line is logged at 20, and the two spaces after the
    // quotes are part of the expected text.
    BOOST_TEST(!t.ticker->DeleteGroup(""));
    // B is not shown, so it is deleted at once and logs "deleting immediately".
    BOOST_TEST(t.ticker->MarkGroupForDeletion("B"));
    // A is current, so it is only marked and logs the marking lines instead.
    BOOST_TEST(t.ticker->MarkGroupForDeletion("A"));
    BOOST_TEST(!t.ticker->MarkGroupForDeletion("Q"));
    BOOST_TEST(t.ticker->MoveGroup("C", ""));
    t.ticker->ClearAll();
    // Records must match in order and in full, each written as level, colon and text.
    const std::vector<std::string> expected = {
        "50: DeleteGroup: ",
        "20: DeleteGroup failed, group_name =''  ",
        "50: MarkGroupForDeletion: B",
        "50: TickerControl::MarkGroupForDeletion, deleting immediately: B",
        "50: MarkGroupForDeletion: A",
        "50:   Marking 'A' for deletion.",
        "50: TickerControl::MarkGroupForDeletion, marking for deletion: A",
        "50: MarkGroupForDeletion: Q",
        "20: MarkGroupForDeletion failed: group_name: Q is not found",
        "50: MoveGroup: C, ",
        "50: ClearAll",
    };
    std::vector<std::string> lines;
    for (recording_logger::record const& r : t.logger->records())
        lines.push_back(std::to_string(r.level) + ": " + r.text);
    BOOST_TEST(lines == expected, boost::test_tools::per_element());
}

// Every way a group leaves the ticker ends its hub subscription exactly once, and nothing then
// keeps the group alive.
BOOST_AUTO_TEST_CASE(every_removal_ends_the_subscription) {
    // Builds a group with the hub URL and one element keyed name followed by "1"; any attributes
    // go inside the group tag.
    auto hub_group = [](std::string const& name, std::string const& attributes = "") {
        return "<group name=\"" + name + "\" " + attributes + ">" + hub_url + "<element key=\"" + name +
               "1\"/></group>";
    };
    struct {
        const char* name;
        std::function<void(ticker_fixture&)> add_and_remove;
    } const cases[] = {
        {"carousel group deleted",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddGroupAfterCurrent(hub_group("H")));
             BOOST_REQUIRE(t.ticker->DeleteGroup("H"));
         }},
        {"carousel group marked while not shown",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(after(t, "", "A"));
             BOOST_REQUIRE(t.ticker->AddGroupAfterCurrent(hub_group("H")));
             BOOST_REQUIRE(t.ticker->MarkGroupForDeletion("H"));
         }},
        {"carousel group marked while shown, removed by the carousel",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddGroupAfterCurrent(hub_group("H")));
             // H was inserted first, so it is current and shown; A follows it so the carousel has
             // somewhere to move on to.
             BOOST_REQUIRE(after(t, "H", "A"));
             BOOST_REQUIRE(t.ticker->MarkGroupForDeletion("H"));
             // Two pulls end H's pass, and only then does the carousel remove the marked group.
             t.pull(2);
         }},
        {"independent group deleted",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddIndependentGroup(hub_group("I")));
             BOOST_REQUIRE(t.ticker->DeleteGroup("I"));
         }},
        {"independent group marked",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddIndependentGroup(hub_group("I")));
             BOOST_REQUIRE(t.ticker->MarkGroupForDeletion("I"));
         }},
        {"run-once group at the end of its pass",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddGroupToRunOncePriorityQueue(hub_group("R")));
             // Two pulls let R's single-element pass end, which removes the run-once group.
             t.pull(2);
         }},
        {"everything cleared",
         [&](ticker_fixture& t) {
             BOOST_REQUIRE(t.ticker->AddGroupAfterCurrent(hub_group("H")));
             BOOST_REQUIRE(t.ticker->AddIndependentGroup(hub_group("I")));
             BOOST_REQUIRE(t.ticker->AddGroupToRunOncePriorityQueue(hub_group("R")));
             t.ticker->ClearAll();
         }},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            ticker_fixture t;
            c.add_and_remove(t);
            // Every case added at least one hub group, so an empty list would mean no subscription
            // was ever made.
            BOOST_REQUIRE(!t.client->subscriptions.empty());
            std::vector<boost::weak_ptr<karvex_subscriber>> subscribers;
            for (auto const& subscription : t.client->subscriptions) {
                // Each connector must have been disconnected exactly once, neither left connected
                // nor disconnected twice.
                BOOST_TEST(subscription.connector->disconnects == 1);
                subscribers.push_back(subscription.subscriber);
            }
            // The client lets go of the subscribers, as a disconnected connection does.
            t.client->subscriptions.clear();
            for (auto const& subscriber : subscribers) BOOST_TEST(subscriber.expired());
            const std::string left = t.ticker->GetGroups() + joined(t.ticker->ListGroups());
            BOOST_TEST(left.find_first_of("HIR") == std::string::npos, left);
        }
    }
}

BOOST_AUTO_TEST_CASE(element_editing_through_the_ticker) {
    ticker_fixture t(true, "test_put_element");
    const std::string e1 =
        "<element key=\"dolvu\"><design>up</design><value label=\"text1\" attribute=\"text\">dolvu</value>"
        "<value label=\"text2\" attribute=\"text\">+55%</value></element>";
    const std::string e2 =
        "<element key=\"dolvu\"><design>changed</design><value label=\"text1\" attribute=\"text\">changed</value>"
        "<value label=\"text2\" attribute=\"text\">changed</value><value label=\"text3\" attribute=\"text\">new</value>"
        "</element>";

    // Putting an element into a missing group fails and must not create the group.
    BOOST_TEST(!t.ticker->PutElement("testgroup", e1));
    BOOST_TEST(t.logger->contains("PutElement failed: group_name: testgroup is not found"));
    BOOST_TEST(t.ticker->ListGroups().empty());
    // Creates testgroup in the carousel so the later element calls have a target.
    BOOST_TEST(t.ticker->AddGroupFromText("", "testgroup", "text", "testdesign", "startdesign", "enddesign", "textpart",
                                          5, "testgroup", ""));
    BOOST_TEST(t.ticker->PutElement("testgroup", e1));
    boost::shared_ptr<ticker_group_base> group;
    BOOST_REQUIRE(t.ticker->GetGroup("testgroup", group));
    TickerElement element;
    // The element can be read through the group itself as well as through the ticker.
    BOOST_TEST(group->GetElement("dolvu", element));
    BOOST_TEST(element.GetDesign() == "up");
    // Putting again under key dolvu replaces the element: design and the two values change, and
    // text3 is added, giving three values.
    BOOST_TEST(t.ticker->PutElement("testgroup", e2));
    BOOST_TEST(t.ticker->GetElement("testgroup", "dolvu", element));
    BOOST_TEST(element.GetDesign() == "changed");
    BOOST_TEST(element.values.size() == 3u);
    // value.first.first is the label; only the added text3 holds "new", and the others must all
    // have been replaced with "changed".
    for (element_value const& value : element.values)
        BOOST_TEST(value.second == (value.first.first == "text3" ? "new" : "changed"));

    // A document without key, or one that is not well-formed, is refused and stores nothing.
    t.logger->clear();
    BOOST_TEST(!t.ticker->PutElement("testgroup", "<element><design>x</design></element>"));
    BOOST_TEST(!t.ticker->PutElement("testgroup", "<element key=\"broken\"><design>x</design>"));
    BOOST_TEST(!t.ticker->UpdateElement("testgroup", "<element key=\"dolvu\"><design>x</design>"));
    // Each of the three refusals leaves exactly one text at level 20.
    BOOST_TEST(t.logger->texts(20).size() == 3u);
    // The unclosed document stored nothing under its key.
    BOOST_TEST(!t.ticker->GetElement("testgroup", "broken", element));
    BOOST_TEST(!t.ticker->GetElement("testgroup", "", element));

    // UpdateElement changes an element that is there, and only that.
    BOOST_TEST(t.ticker->UpdateElement("testgroup", "<element key=\"dolvu\"><design>updated</design></element>"));
    BOOST_TEST(t.ticker->GetElement("testgroup", "dolvu", element));
    BOOST_TEST(element.GetDesign() == "updated");
    // UpdateElement only changes a key already in the group, so an unknown key is refused.
    BOOST_TEST(!t.ticker->UpdateElement("testgroup", "<element key=\"other\"><design>x</design></element>"));
    BOOST_TEST(!t.ticker->UpdateElement("missing", "<element key=\"dolvu\"/>"));

    BOOST_TEST(t.ticker->DeleteElement("testgroup", "dolvu"));
    // The second delete fails because the first one removed the element.
    BOOST_TEST(!t.ticker->DeleteElement("testgroup", "dolvu"));
    BOOST_TEST(!t.ticker->DeleteElement("missing", "dolvu"));
    BOOST_TEST(!t.ticker->GetElement("missing", "0000", element));
    // Clearing empties the group but keeps it in the ticker, as the listing below checks.
    BOOST_TEST(t.ticker->ClearGroup("testgroup"));
    BOOST_TEST(!t.ticker->ClearGroup("missing"));
    BOOST_TEST(!t.ticker->GetElement("testgroup", "0000", element));
    BOOST_TEST(joined(t.ticker->ListGroups()) == "testgroup");

    // Elements of independent groups are reached the same way.
    BOOST_TEST(t.ticker->AddIndependentGroup(group_doc("I", "I1")));
    // Element calls find independent groups by name just as they find carousel groups.
    BOOST_TEST(t.ticker->PutElement("I", "<element key=\"I2\"><design>d</design></element>"));
    BOOST_TEST(t.ticker->GetElement("I", "I2", element));

    const std::vector<std::string> failures = {"UpdateElement failed: group_name: missing is not found",
                                               "DeleteElement failed: group_name: missing is not found",
                                               "GetElement failed: group_name: missing is not found",
                                               "ClearGroup failed: group_name: missing is not found"};
    // Each lookup of a missing group logs its own failure line naming the command.
    for (std::string const& failure : failures) BOOST_TEST(t.logger->contains(failure), failure);
    BOOST_TEST(t.logger->contains("DeleteElement: testgroup,dolvu"));
    BOOST_TEST(t.logger->contains("PutElement: I"));
    BOOST_TEST(t.logger->contains("ClearGroup: testgroup"));
}

BOOST_AUTO_TEST_CASE(group_reports) {
    ticker_fixture t;
    // With no groups, both reports are empty strings.
    BOOST_TEST(t.ticker->GetGroups() == "");
    BOOST_TEST(t.ticker->GetGroupsWithContent() == "");
    // Group a holds k1, with a design and two values, and k2, which has neither.
    BOOST_REQUIRE(t.ticker->AddGroupAfterGroup(
        "",
        "<group name=\"a\"><element key=\"k1\"><design>quote</design><value label=\"name\" attribute=\"text\">ACME"
        "</value><value label=\"price\" attribute=\"text\">12.5</value></element><element key=\"k2\"/></group>"));
    // An empty key list gives group b no elements, so its report section has only the header.
    BOOST_REQUIRE(after(t, "a", "b", ""));
    BOOST_REQUIRE(t.ticker->AddIndependentGroup(group_doc("i", "i1")));
    // Only carousel groups appear, each name ending in a newline; independent group i is left out.
    BOOST_TEST(t.ticker->GetGroups() == "a\nb\n");
    // Each group gets its name, a dashed line, one "|" line per element, and a blank line, all
    // ending in CR LF. An element without a design or values still gets a line, as k2 shows.
    BOOST_TEST(t.ticker->GetGroupsWithContent() ==
               "a\r\n-------------------------------------------\r\n"
               "|quote: name.text=ACME price.text=12.5  (k1: a)\r\n"
               "|:  (k2: )\r\n"
               "\r\n"
               "b\r\n-------------------------------------------\r\n"
               "\r\n");
    // A group marked for deletion is still reported, but no longer listed.
    BOOST_REQUIRE(t.ticker->MarkGroupForDeletion("a"));
    // After the mark, a is still in GetGroups but gone from ListGroups, which still lists
    // independent i.
    BOOST_TEST(t.ticker->GetGroups() == "a\nb\n");
    BOOST_TEST(joined(t.ticker->ListGroups()) == "b,i");
}

// Names, texts and modes come from clients: each line that carries one shows it escaped, and
// of a long one only its start and its length.
BOOST_AUTO_TEST_CASE(what_clients_send_reaches_the_log_escaped_and_bounded) {
    // About a mebibyte long, with a line break that could pass for a separate log line if written
    // raw.
    const std::string long_name = "g\r\nFORGED " + std::string(1 << 20, 'n');
    // The same name written with character references, so once parsed from a document it equals
    // long_name.
    const std::string document_name = "g&#13;&#10;FORGED " + std::string(1 << 20, 'n');
    const std::string text = "t\nFORGED " + std::string(1 << 20, 't');
    const struct {
        const char* name;
        std::function<void(TickerControl&)> made;
    } cases[] = {
        {"AddGroupFromText",
         [&](TickerControl& t) { t.AddGroupFromText(long_name, long_name, text, "d", "", "", "text", 0, "", ""); }},
        {"AddTTLGroupFromText",
         [&](TickerControl& t) {
             // The trailing 2 is the argument that differs from AddGroupFromText.
             t.AddTTLGroupFromText(long_name, long_name, text, "d", "", "", "text", 0, "", "", 2);
         }},
        {"AddIndGroupFromText",
         [&](TickerControl& t) { t.AddIndGroupFromText(1, long_name, text, "d", "", "", "text", 0, "", ""); }},
        {"AddFlipGroupFromText",
         [&](TickerControl& t) { t.AddFlipGroupFromText(long_name, long_name, text, "d", "text", "", 1, "", ""); }},
        {"AddIndFlipGroupFromText",
         [&](TickerControl& t) { t.AddIndFlipGroupFromText(1, long_name, text, "d", "text", "", 1, "", ""); }},
        {"RunOnce", [&](TickerControl& t) { t.RunOnce(text, "d", "", "", "text", 0, "", ""); }},
        {"SetNextGroup", [&](TickerControl& t) { t.SetNextGroup(long_name); }},
        {"AddPriorityGroup", [&](TickerControl& t) { t.AddPriorityGroup(long_name); }},
        {"DeleteGroup", [&](TickerControl& t) { t.DeleteGroup(long_name); }},
        {"ClearGroup", [&](TickerControl& t) { t.ClearGroup(long_name); }},
        {"MarkGroupForDeletion", [&](TickerControl& t) { t.MarkGroupForDeletion(long_name); }},
        {"MoveGroup", [&](TickerControl& t) { t.MoveGroup(long_name, long_name); }},
        {"PutElement", [&](TickerControl& t) { t.PutElement(long_name, "<element key=\"k\"/>"); }},
        {"UpdateElement", [&](TickerControl& t) { t.UpdateElement(long_name, "<element key=\"k\"/>"); }},
        {"DeleteElement", [&](TickerControl& t) { t.DeleteElement(long_name, long_name); }},
        {"SetLoopMode", [&](TickerControl& t) { t.SetLoopMode(long_name); }},
        {"AddGroupAfterGroup", [&](TickerControl& t) { t.AddGroupAfterGroup(long_name, group_doc("x", "k")); }},
        // A group named in a document: its main element, and a second group of the same name.
        {"a document's group name",
         [&](TickerControl& t) {
             // The second document reuses the parsed name, so it is refused and logs that name.
             // The mark and four pulls then take the group through the carousel's removal path.
             t.AddGroupAfterGroup("", group_doc(document_name, "k"));
             t.AddGroupAfterGroup("", group_doc(document_name, "k"));
             t.MarkGroupForDeletion(long_name);
             TickerElement element;
             for (int i = 0; i < 4; ++i) t.GetNextElement(element);
         }},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            captured_stream errors(std::cerr);
            // The fixture name carries a line break too, and it must reach the destructor's log
            // line escaped.
            ticker_fixture t(false, "news\r\nFORGED");
            BOOST_REQUIRE(after(t, "", "A", "A1"));
            c.made(*t.ticker);
            // Destroying the ticker writes its destructor's log line before the records are
            // checked.
            t.ticker.reset();
            // Asks the logger for the first record first_unsafe reports under the limit 4096; none
            // may be found, and otherwise its labels and the first 200 characters are shown.
            const recording_logger::record* unsafe = t.logger->first_unsafe(4096);
            BOOST_TEST(!unsafe, (unsafe ? unsafe->labels + ": " + unsafe->text.substr(0, 200) : ""));
            // The lines were written: with the start of the long text and its length.
            BOOST_TEST(t.logger->contains(" bytes\""), t.logger->dump().substr(0, 2000));
            BOOST_TEST(t.logger->contains("Destructing ticker control news\\r\\nFORGED"));
            // The error stream is checked as well: no carriage return may reach it.
            BOOST_TEST(errors.text().find('\r') == std::string::npos);
        }
    }
}
