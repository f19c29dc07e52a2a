/*
 * Checks a ticker's carousel through scripted scenarios. Each script runs on a fresh
 * ticker_fixture, whose pulls, callbacks, supplier calls and refusals build a trace of
 * space-separated tokens that must equal the expected string, and each listed text must occur
 * somewhere in the log. One table covers rotation, priority, run-once, superseding, independent,
 * timed and hub-fed groups; a second covers edits that must keep name lookups and due order right.
 * Separate cases check the two interfaces sharing one position, notice validation, teardown of
 * subscriptions, section titles, exact log lines, a seeded random walk over every operation and
 * the due schedule on its own.
 */
#include <boost/test/unit_test.hpp>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/weak_ptr.hpp>

#include "support/captured_stream.hpp"
#include "ticker_fixture.hpp"
#include "engine/run_once_numbering.hpp"

namespace {

// One carousel scenario: operations and pulls on a fresh ticker, and everything that must come
// out of them, in order: element tokens ("-" when a pull gives nothing, "()" for an element
// without key), callbacks ("at_end", "empty", "prio=N"), supplier calls ("flush", "refresh"),
// refusals and the test's own notes; plus texts the ticker's log must hold.
struct scenario {
    // Used as the Boost.Test context by check_scenarios, so a failing check names its scenario.
    const char* name;
    std::function<void(ticker_fixture&)> script;
    std::string expected;
    // check_scenarios asks the logger's contains, so each text need only occur inside some record,
    // in any order and at any level.
    std::vector<std::string> log_texts = {};
};

bool add_after(ticker_fixture& t, std::string const& follow, std::string const& name, std::string const& keys,
               std::string const& attributes = "") {
    return t.ticker->AddGroupAfterGroup(follow, group_doc(name, keys, attributes));
}

// Groups "1" to "n" in that order, one element each ("1a", "2a", ...).
void numbered_groups(ticker_fixture& t, int count) {
    for (int i = 1; i <= count; ++i) {
        const std::string name = std::to_string(i);
        // Group 1 follows "" and so goes to the front; each later group follows the one before it,
        // so the list reads 1 to n.
        t.ok(add_after(t, i == 1 ? "" : std::to_string(i - 1), name, name + "a"));
    }
}

// Carousel group "A" (element A1) and independent group "I" with interval 5 and the attributes,
// whose position element edits have left at its end (on "b", which PutElement made the last
// element, then past it when "b" went); then its first slot comes, and two pulls.
void independent_group_at_its_end(ticker_fixture& t, std::string const& attributes) {
    t.ok(add_after(t, "", "A", "A1"));
    t.ok(t.ticker->AddIndependentGroup(group_doc("I", "b", "interval=\"5\" " + attributes)));
    t.ok(t.ticker->PutElement("I", "<element key=\"a\"/>"));
    t.ok(t.ticker->DeleteElement("I", "b"));
    // A second later the group's first slot has come; the two pulls give A1, at_end and A1, since
    // its position already stands past its end.
    t.tick(1);
    t.pull(2);
}

// One pull, a flush, three pulls, then three more once 30 seconds have passed.
void flush_within_and_after_30_seconds(ticker_fixture& t) {
    t.pull();
    t.ticker->Flush();
    t.pull(3);
    // 31 seconds is one more than the 30-second durations of the scenarios that use this, so the
    // last pulls fall after the duration has passed.
    t.tick(31);
    t.pull(3);
}

const std::vector<scenario> scenarios = {
    // Rotation, loop mode and pause.
    {"a new ticker has nothing to give and no current group",
     [](ticker_fixture& t) {
         // A pull on an empty ticker adds "-", and note_current writes the empty current name as
         // "<>".
         t.pull();
         t.note_current();
     },
     "- <>"},
    {"two groups rotate and at_end fires at every wrap",
     [](ticker_fixture& t) {
         numbered_groups(t, 2);
         // at_end fires on the pull that wraps from the last group to the first, before that
         // group's element.
         t.pull(5);
     },
     "1a 2a at_end 1a 2a at_end 1a"},
    {"a group hands out its whole pass before the next group",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.ok(add_after(t, "A", "B", "B1"));
         // The wrap after B1 raises at_end, and A's next pass starts again at A1.
         t.pull(5);
     },
     "A1 A2 B1 at_end A1 A2"},
    {"loop mode no pauses the ticker at the wrap until it is continued",
     [](ticker_fixture& t) {
         t.ticker->SetLoopMode("no");
         // With loop mode "no", the pull that wraps raises at_end and pauses the ticker, so the
         // third and fourth pulls give "-" until ContinueTicker; the mode was set before any group
         // existed and still applies.
         numbered_groups(t, 2);
         t.pull(4);
         t.ticker->ContinueTicker();
         t.pull(2);
     },
     "1a 2a at_end - - 1a 2a",
     {"Setting loop mode to: 'no'", "Pause ticker", "Ticker service is paused...", "Continue ticker"}},
    {"an invalid loop mode changes nothing",
     [](ticker_fixture& t) {
         // The mode is case-sensitive: "No" is logged as invalid and the ticker keeps wrapping, so
         // the third pull gives at_end and 1a.
         t.ticker->SetLoopMode("No");
         numbered_groups(t, 2);
         t.pull(3);
     },
     "1a 2a at_end 1a",
     {"Invalid loop mode: 'No'"}},
    {"a paused ticker hands out nothing and keeps its place",
     [](ticker_fixture& t) {
         numbered_groups(t, 2);
         t.pull();
         t.ticker->PauseTicker();
         // While paused, both pulls give "-"; after ContinueTicker the carousel goes on at 2a, not
         // back at 1a.
         t.pull(2);
         t.ticker->ContinueTicker();
         t.pull();
     },
     "1a - - 2a",
     {"Ticker service is paused..."}},
    {"NotifyEmpty raises at_end then empty, and nothing while paused",
     [](ticker_fixture& t) {
         t.ticker->NotifyEmpty();
         t.ticker->PauseTicker();
         // The first call raises at_end and then empty; once the ticker is paused, the second call
         // adds no tokens.
         t.ticker->NotifyEmpty();
     },
     "at_end empty"},

    // Priority queue.
    {"queued priority groups run in order, each for one pass, then the rotation goes on after the last",
     [](ticker_fixture& t) {
         numbered_groups(t, 4);
         t.pull(3);
         // With 3a current, the five adds queue 3, 2 and 1; the two repeats of "1" are refused and
         // logged as already queued, leaving a queue size of 3.
         t.ok(t.ticker->AddPriorityGroup("3"));
         t.ok(t.ticker->AddPriorityGroup("2"));
         t.ok(t.ticker->AddPriorityGroup("1"));
         t.ok(t.ticker->AddPriorityGroup("1"));
         t.ok(t.ticker->AddPriorityGroup("1"));
         t.note(std::to_string(t.ticker->GetPriorityQueueSize()));
         for (int i = 0; i < 3; ++i) {
             // Each pull runs the front group's one-element pass, so the notes after 3a, 2a and 1a
             // read 2, 1 and 0.
             t.pull();
             t.note(std::to_string(t.ticker->GetPriorityQueueSize()));
         }
         // The rotation resumes after 1, the last priority group run, so 2a, 3a and 4a follow
         // before the wrap.
         t.pull(4);
     },
     "1a 2a 3a refused refused <3> 3a <2> 2a <1> 1a <0> 2a 3a 4a at_end 1a",
     {"AddPriorityGroup: Group exist in priority queue and is ignored: 1 queue size = 3",
      "AddPriorityGroup: Added group to priority queue: 1 queue size = 3", "Running priority group: 3, queue size=2",
      "Running priority group: 1, queue size=0"}},
    {"a priority group of a missing name is refused",
     [](ticker_fixture& t) {
         numbered_groups(t, 2);
         t.ok(t.ticker->AddPriorityGroup("9"));
         // The refusal leaves the queue at 0, and the log line counts the two groups there are.
         t.note(std::to_string(t.ticker->GetPriorityQueueSize()));
     },
     "refused <0>",
     {"AddPriorityGroup: No group named '9' among the 2 is currently active in the ticker."}},
    {"a queued name whose group was deleted meanwhile is dropped when reached",
     [](ticker_fixture& t) {
         numbered_groups(t, 3);
         t.ok(t.ticker->AddPriorityGroup("3"));
         t.ok(t.ticker->MarkGroupForDeletion("3"));  // not shown: removed at once, the name stays queued
         t.note(std::to_string(t.ticker->GetPriorityQueueSize()));
         // The first pull meets the queued 3, finds its group gone, logs both lines and drops it;
         // the carousel of 1 and 2 then runs as if nothing had been queued.
         t.pull(3);
     },
     "<1> 1a 2a at_end 1a",
     {"Deleting group which is marked for deletion from priority:3, queue size=0",
      "No valid groups in priority queue, all scheduled for deletion:, queue size=0"}},
    {"a priority pass passes over its skip-priority elements once",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddGroupAfterGroup(
             "", "<group name=\"P\"><element key=\"P1\"/><element key=\"P2\" priority_skip=\"yes\"/></group>"));
         t.ok(add_after(t, "P", "A", "A1"));
         t.pull(3);
         t.ok(t.ticker->AddPriorityGroup("P"));
         // The priority pass of P gives only P1, skipping P2; the rotation then goes on after P
         // with A1, and P's next ordinary pass shows P2 again.
         t.pull(4);
     },
     "P1 P2 A1 P1 A1 at_end P1 P2"},

    // Run-once priority queue.
    {"a run-once group runs first, then an element without key and the queue size, then the carousel",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddGroupToRunOncePriorityQueue(group_doc("R", "R1 R2")));
         // The five pulls give R's two elements, then a pull that raises prio=0 for the now empty
         // queue and hands out an element without key, then A1, the wrap and A1; note_groups shows
         // R gone.
         t.pull(5);
         t.note_groups();
     },
     "R1 R2 prio=0 () A1 at_end A1 <A>",
     {"Running run once priority group: R, queue size=0"}},
    {"run-once groups run first in first out",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddGroupToRunOncePriorityQueue(group_doc("R", "R1")));
         t.ok(t.ticker->AddGroupToRunOncePriorityQueue(group_doc("S", "S1")));
         // Each run-once group ends with its own prio notice, counting the groups still queued (1
         // after R, 0 after S), and its own element without key.
         t.pull(5);
     },
     "R1 prio=1 () S1 prio=0 () A1"},
    {"a queued run-once group's pass, and its duration, start when it reaches the front",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddGroupToRunOncePriorityQueue(group_doc("R", "R1")));
         t.ok(t.ticker->AddGroupToRunOncePriorityQueue(group_doc("D", "D1", "duration=\"2\"")));
         // The ten seconds before any pull do not count against D's duration of 2: D1 reruns on
         // the pulls after R, and after 3 more seconds one more D1 still comes before prio=0 and
         // A1.
         t.tick(10);
         t.pull(4);
         t.tick(3);
         t.pull(3);
     },
     "R1 prio=1 () D1 D1 D1 prio=0 () A1"},
    {"a run-once group on an empty ticker, then nothing",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddGroupToRunOncePriorityQueue(group_doc("R", "R1")));
         // With no carousel group, the pull after the run-once group's element without key gives
         // "-".
         t.pull(3);
     },
     "R1 prio=0 () -"},

    // Superseding groups.
    {"a superseding group runs at once and the interrupted group resumes after the element it reached",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2 A3"));
         t.pull();
         // S becomes current at once. After its pass A resumes at A2, and S stays in the carousel
         // after A, so the next round shows S1 and S2 after A3.
         t.ok(t.ticker->AddGroupSuperseedCurrent(group_doc("S", "S1 S2")));
         t.note_current();
         t.pull(7);
     },
     "A1 <S> S1 S2 at_end A2 A3 S1 S2 at_end A1"},
    {"a superseding group added while one runs waits for it, and the held group resumes after both",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.pull();
         t.ok(t.ticker->AddGroupSuperseedCurrent(group_doc("S", "S1 S2")));
         t.pull();
         // T is added while S is current: it waits until S's pass ends, and A, held since A1,
         // resumes at A2 only after T1.
         t.ok(t.ticker->AddGroupSuperseedCurrent(group_doc("T", "T1")));
         t.note_groups();
         t.pull(4);
     },
     "A1 S1 <A,S,T> S2 T1 at_end A2 S1"},
    {"a superseding group on an empty ticker simply becomes current",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddGroupSuperseedCurrent(group_doc("S", "S1")));
         // With no group to hold, S is simply the carousel's only group and wraps to itself.
         t.pull(2);
     },
     "S1 at_end S1"},
    {"ClearAll during a superseding group leaves no resume behind",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.pull();
         t.ok(t.ticker->AddGroupSuperseedCurrent(group_doc("S", "S1")));
         t.pull();
         // ClearAll calls the supplier's flush, which the trace shows. A, held behind S, goes with
         // everything else, so no A2 comes after the new groups B and C.
         t.ticker->ClearAll();
         t.ok(t.ticker->AddGroupAfterCurrent(group_doc("B", "B1")));
         t.ok(add_after(t, "B", "C", "C1"));
         t.pull(3);
     },
     "A1 S1 flush B1 C1 at_end B1"},

    // Independent groups.
    {"an independent group delivers at most one pass per interval, then the carousel goes on",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2 A3"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1 I2", "interval=\"5\"")));
         // The first pull gives A1 because the new independent group is not due before the clock
         // moves on; after one second its whole pass, I1 I2, comes before A2.
         t.pull();
         t.tick(1);
         t.pull(4);
         t.tick(4);  // 5 seconds after its last slot: not yet
         t.pull();
         t.tick(1);
         t.pull(3);
         t.tick(3);
         t.pull();
     },
     "A1 I1 I2 A2 A3 at_end A1 I1 I2 A2 A3"},
    {"a current group made from text finishes its pass before an independent group",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddGroupFromText("", "T", "t1 t2 t3", "body", "", "", "text", 0, "", ""));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1 I2", "interval=\"5\"")));
         t.pull();
         t.tick(1);
         t.pull(5);
     },
     "t1 t2 t3 I1 I2 at_end t1"},
    {"independent groups run on an empty carousel too, in list order, the newest first",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"10\"")));
         t.ok(t.ticker->AddIndependentGroup(group_doc("J", "J1", "interval=\"10\"")));
         t.pull();
         t.tick(1);
         t.pull(3);
         t.tick(10);
         t.pull(3);
     },
     "- J1 I1 - J1 I1 -"},
    {"an independent flip group is due once the clock has moved on by one second",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndFlipGroupFromText(5, "F", "flash", "flip", "text", "", 0, "", ""));
         t.pull();
         t.tick(1);
         // The flip group made from text holds one element, flash, which is shown a second after
         // the group was added.
         t.pull(2);
     },
     "A1 flash at_end A1"},
    {"an independent group that has used up its time to live shows nothing more",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"1\" ttl=\"1\"")));
         t.tick(1);
         t.pull(2);
         t.tick(5);
         t.pull(2);
         t.note_groups();
     },
     "I1 A1 at_end A1 at_end A1 <A,I>"},
    {"a run-once group is shown once, after its interval, and then leaves",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->RunOnce("hello world", "line", "", "", "text", 0, "", ""));
         // The text makes two elements, hello and world. They are not due on the first or second
         // pull and come together after the second tick; five seconds later only A1 comes, and the
         // group has left.
         t.pull();
         t.tick(1);
         t.pull();
         t.tick(1);
         t.pull(3);
         t.tick(5);
         t.pull();
         t.note_groups();
     },
     "A1 at_end A1 hello world at_end A1 at_end A1 <A>"},
    {"a mortal independent group leaves at the end of its pass once used up",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1 I2", "interval=\"1\" ttl=\"1\" immortal=\"no\"")));
         t.tick(1);
         t.pull(3);
         t.note_groups();
     },
     "I1 I2 - <>"},
    {"an independent group whose position a hub message left at the end shows again at its next slot",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndependentGroup(
             "<group name=\"I\" interval=\"5\"><subscribeurl>http://hub:80/x</subscribeurl></group>"));
         // deliver hands a hub document to the fixture client's first subscription; the SECURITY
         // ids of its list, h1 and h2, become I's elements.
         t.client->deliver(0, "<GROUP id=\"hub\"><L><SECURITY id=\"h1\"/><SECURITY id=\"h2\"/></L></GROUP>");
         t.tick(1);
         t.pull(4);
         // Its next pass stands on h1, which the hub drops.
         t.client->deliver(0, "<GROUP id=\"hub\"><L><SECURITY id=\"h2\"/><SECURITY id=\"h3\"/></L></GROUP>");
         t.tick(5);
         // The dropped h1 leaves I's position past its end, so the slot this tick brings shows
         // nothing from I, only A1 twice; the slot after that shows its new list, h2 and h3.
         t.pull(2);
         t.tick(5);
         t.pull(3);
     },
     "h1 h2 A1 at_end A1 at_end A1 at_end A1 h2 h3 at_end A1"},
    {"an independent group whose position element edits left at the end shows again at its next slot",
     [](ticker_fixture& t) {
         independent_group_at_its_end(t, "");
         t.tick(5);
         t.pull(2);
     },
     "A1 at_end A1 a at_end A1"},
    {"an independent group with duration 0 that marks itself at a slot without a showing leaves",
     [](ticker_fixture& t) {
         independent_group_at_its_end(t, "duration=\"0\"");
         t.note_groups();
         t.tick(5);
         t.pull();
     },
     "A1 at_end A1 <A> at_end A1",
     {"  Marking 'I' for deletion."}},
    {"an independent group with the largest interval is due once and not again",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddIndGroupFromText(INT_MAX, "I", "once", "line", "", "", "text", 0, "", ""));
         t.pull();
         t.tick(1);
         t.pull(2);
         // A billion seconds is less than INT_MAX, the interval, so the group shown once at its
         // first second is still not due.
         t.tick(1000000000);
         t.pull();
     },
     "- once - -"},

    // Next-group override.
    {"SetNextGroup: the named group comes next and the rotation continues from it",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddGroupAfterCurrent(group_doc("1", "1a")));
         t.ok(t.ticker->AddGroupAfterCurrent(group_doc("2", "2a")));
         t.ok(t.ticker->AddGroupAfterCurrent(group_doc("3", "3a")));
         // Each AddGroupAfterCurrent inserts right after the current group 1, which the first add
         // made current, so 3 lands before 2.
         t.note_groups();
         t.pull();
         // The override makes the supplier flush and refresh. 2 comes next, and because it is last
         // the rotation wraps to 1 and then 3.
         t.ok(t.ticker->SetNextGroup("2"));
         t.pull();
         t.note_current();
         t.pull(2);
     },
     "<1,3,2> 1a flush refresh 2a <2> at_end 1a 3a",
     {"SetNextGroup: 2", "SetNextGroup: Overridden next group is now '2'"}},
    {"SetNextGroup stops a plain current group at once",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2 A3"));
         t.ok(add_after(t, "A", "B", "B1"));
         t.ok(add_after(t, "B", "C", "C1"));
         t.pull();
         // A's pass stops at once: A2 and A3 are skipped, C1 comes, and after the wrap A starts
         // again at A1.
         t.ok(t.ticker->SetNextGroup("C"));
         t.pull(3);
     },
     "A1 flush refresh C1 at_end A1 A2"},
    {"SetNextGroup of a missing name is refused with the group count",
     [](ticker_fixture& t) {
         numbered_groups(t, 2);
         t.ok(t.ticker->SetNextGroup("x"));
         // The refusal changes nothing, so 1a and 2a come in their order.
         t.pull(2);
     },
     "refused 1a 2a",
     {"SetNextGroup: No group named 'x' among the 2 is currently active in the ticker."}},
    {"SetNextGroup on a chunked current group: the chunk ends from the first element, then the named group",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "C", "C1 C2 C3", "chunking=\"2\""));
         t.ok(add_after(t, "C", "B", "B1"));
         t.pull();
         // With chunks of two, the pull after the override gives C1 again before B1, and C's next
         // turn starts at C2 and shows C2 and C3.
         t.ok(t.ticker->SetNextGroup("B"));
         t.pull(4);
     },
     "C1 flush refresh C1 B1 at_end C2 C3"},
    {"SetNextGroup naming an independent group is accepted and has no effect on the carousel",
     [](ticker_fixture& t) {
         numbered_groups(t, 3);
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"100\"")));
         t.pull();
         // The independent group holds no carousel place, yet the override is accepted and still
         // flushes and refreshes; the rotation goes on with 2a and 3a.
         t.ok(t.ticker->SetNextGroup("I"));
         t.pull(2);
     },
     "1a flush refresh 2a 3a"},

    // Flush.
    {"Flush skips the rest of a plain current group's pass",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2 A3"));
         t.ok(add_after(t, "A", "B", "B1"));
         t.pull();
         // The flush drops A2 and A3, so the next pull goes to B1.
         t.ticker->Flush();
         t.pull(2);
     },
     "A1 flush B1 at_end A1",
     {"Flush"}},
    {"Flush on a chunked current group goes on from its first element",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "C", "C1 C2 C3", "chunking=\"2\""));
         t.pull();
         // The chunked group starts again at C1 after the flush, and its next chunk after the wrap
         // is C2 and C3.
         t.ticker->Flush();
         t.pull(3);
     },
     "C1 flush C1 at_end C2 C3"},
    // A timed group reruns within its duration, whether it is superseding or not: a flush ends
    // its pass, the next pass starts at once, and the group moves on once its duration has passed.
    {"Flush on a timed current group reruns it until its duration has passed",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "D", "D1 D2", "duration=\"30\""));
         t.ok(add_after(t, "D", "B", "B1"));
         // Within 30 seconds the flushed D reruns D1 D2 D1; after the tick, the pass in progress
         // ends with D2 before B1 comes.
         flush_within_and_after_30_seconds(t);
     },
     "D1 flush D1 D2 D1 D2 B1 at_end B1"},
    {"Flush on a timed superseding group reruns it until its duration has passed",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.pull();
         t.ok(t.ticker->AddGroupSuperseedCurrent(group_doc("D", "D1 D2", "duration=\"30\"")));
         // A superseding D behaves the same: after the tick its pass ends with D2, and A, held
         // since A1, resumes at A2.
         flush_within_and_after_30_seconds(t);
     },
     "A1 D1 flush D1 D2 D1 D2 at_end A2 at_end A1"},
    {"SetNextGroup on a timed current group: the named group follows once the duration has passed",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "D", "D1 D2", "duration=\"30\""));
         t.ok(add_after(t, "D", "B", "B1"));
         t.ok(add_after(t, "B", "C", "C1"));
         t.pull();
         t.ok(t.ticker->SetNextGroup("C"));
         t.pull(2);
         t.tick(31);
         // The override does not cut D short: after the 31-second tick D still gives a whole pass,
         // D1 D2, before C1 comes, and B is passed over.
         t.pull(3);
     },
     "D1 flush refresh D1 D2 D1 D2 C1"},

    // Groups that end.
    {"a mortal group whose time to live is used up leaves the carousel",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "M", "M1", "immortal=\"no\" ttl=\"2\""));
         t.ok(add_after(t, "M", "B", "B1"));
         // M shows twice, its time to live of 2, then it is erased on the advance, which the log
         // line records, and only B is left.
         t.pull(6);
         t.note_groups();
     },
     "M1 B1 at_end M1 B1 at_end B1 at_end B1 <B>",
     {"TickerControl::AdvanceCurrentGroup - erasing M"}},
    {"an immortal group whose time to live is used up stays but is passed over",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "M", "M1", "ttl=\"1\""));
         t.ok(add_after(t, "M", "B", "B1"));
         // M is immortal, so with its time to live of 1 used up it stays listed, but every later
         // round shows only B1.
         t.pull(4);
         t.note_groups();
     },
     "M1 B1 at_end B1 at_end B1 <M,B>"},
    {"a TTL group made from text is handed out exactly its time to live, then nothing",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddTTLGroupFromText("", "w", "word", "line", "", "", "text", 0, "", "", 3));
         // Three pulls give word, the later two after at_end; the fourth finds the group used up
         // and gives "-".
         t.pull(4);
     },
     "word at_end word at_end word -"},
    {"a group marked while shown finishes its pass and then leaves; its name is free at once",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.ok(add_after(t, "A", "B", "B1"));
         t.pull();
         t.ok(t.ticker->MarkGroupForDeletion("A"));
         // The marked A leaves the group list at once while A2 still comes; after its pass it is
         // gone for good.
         t.note_groups();
         t.pull(3);
         t.note_groups();
     },
     "A1 <B> A2 B1 at_end B1 <B>",
     {"TickerControl::MarkGroupForDeletion, marking for deletion: A", "  Marking 'A' for deletion."}},
    {"a group with a duration reruns until it has passed, then marks itself and leaves",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "D", "D1 D2", "duration=\"10\""));
         t.ok(add_after(t, "D", "B", "B1"));
         t.pull(3);
         t.tick(11);
         // Within the 10 seconds D reruns; after the tick, the pass in progress ends with D2, then
         // D is expired, marked and gone.
         t.pull(3);
         t.note_groups();
     },
     "D1 D2 D1 D2 B1 at_end B1 <B>",
     {"rerunning D", "HasNextElement: is expired... returning false"}},
    {"the only group, marked, leaves an empty ticker",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.pull();
         t.ok(t.ticker->MarkGroupForDeletion("A"));
         t.pull(3);
         // A2 ends the pass of the marked group; the ticker then has no group left, so the pulls
         // give "-" and the current name is empty.
         t.note_current();
     },
     "A1 A2 - - <>",
     {"No current group."}},
    {"deleting the current group moves the carousel on first",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.ok(add_after(t, "A", "B", "B1"));
         t.ok(add_after(t, "B", "C", "C1"));
         t.pull();
         t.ok(t.ticker->DeleteGroup("A"));
         // Deleting the current A makes B current before the next pull, so A2 never comes.
         t.note_current();
         t.pull(3);
     },
     "A1 <B> B1 C1 at_end B1"},
    {"deleting the only group in loop mode no leaves an empty, unpaused ticker",
     [](ticker_fixture& t) {
         t.ticker->SetLoopMode("no");
         t.ok(add_after(t, "", "A", "A1"));
         t.pull();
         t.ok(t.ticker->DeleteGroup("A"));
         t.note_current();
         t.ok(add_after(t, "", "B", "B1"));
         // The deletion leaves no pause behind: B1 comes on the first pull even though loop mode
         // is "no".
         t.pull();
     },
     "A1 <> B1"},

    // Hub-fed groups.
    {"a subscribed group is passed over until the hub has sent it elements",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddGroupAfterGroup(
             "", "<group name=\"H\"><subscribeurl>http://hub:80/x</subscribeurl><element key=\"H1\"/></group>"));
         t.ok(add_after(t, "H", "A", "A1"));
         t.pull(2);
         t.client->deliver(0, "<GROUP id=\"hub\"><L><SECURITY id=\"h2\"/></L></GROUP>");
         // Before any delivery H is passed over even though it holds H1; once h2 arrives, H shows
         // H1 and h2 ahead of A1.
         t.pull(3);
     },
     "A1 at_end A1 at_end H1 h2 A1"},

    {"a group with an empty name is not taken for the next-group override",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "", "E1"));
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(add_after(t, "", "B", "B1"));
         t.note_groups();
         // The unnamed group, current since it came first, shows E1; the rotation then runs B, A
         // and the unnamed group in list order.
         t.pull(4);
     },
     "<B,A,> E1 at_end B1 A1 E1"},

    // Settings that could make a pull search for ever.
    {"a negative chunking counts as 0",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "N", "N1 N2", "chunking=\"-1\""));
         // A chunking of -1 behaves like none: each pass shows both N1 and N2.
         t.pull(3);
     },
     "N1 N2 at_end N1"},
    {"groups that are all used up give nothing",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1", "ttl=\"0\""));
         t.ok(add_after(t, "A", "B", "B1", "ttl=\"0\""));
         t.ok(add_after(t, "B", "E", ""));
         // Each ttl="0" group still gives its element once; after that, with E empty, every pull
         // gives "-" instead of searching on.
         t.pull(4);
     },
     "A1 B1 - -"},
};

// Edits after which the ticker must still find every group by its name and serve its independent
// groups in list order once their slot has come: groups of one name side by side (one marked),
// names that leave and come back, in the carousel or among the independent groups, groups that
// wait for their turn or for an element, and a clock that goes back.
const std::vector<scenario> edit_scenarios = {
    {"a group marked while shown and a new group of its name: the name finds the new one, before and after "
     "the marked one leaves",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.ok(add_after(t, "A", "B", "B1"));
         t.pull();
         t.ok(t.ticker->MarkGroupForDeletion("A"));
         // A new group of the marked one's name is added after B: note_groups lists B then A, and
         // PutElement by that name gives the new A the element N2.
         t.ok(add_after(t, "B", "A", "N1"));
         t.ok(t.ticker->PutElement("A", "<element key=\"N2\"/>"));
         t.note_groups();
         // The marked A finishes with A2, and after B1 the new A shows N1 and N2.
         t.pull(5);
         t.ok(t.ticker->AddPriorityGroup("A"));
         t.ok(t.ticker->PutElement("A", "<element key=\"N3\"/>"));
         // The priority pass by name runs the new A with N3 as well, followed by the wrap, B1 and
         // N1 again.
         t.pull(5);
         t.ok(t.ticker->MoveGroup("A", ""));
         t.ok(t.ticker->SetNextGroup("A"));
         t.pull(2);
         // MoveGroup and SetNextGroup by name also reach the new A; GetGroups lists the names one
         // per line, with A now first.
         t.note(t.ticker->GetGroups());
     },
     "A1 <B,A> A2 B1 N1 N2 at_end B1 N1 N2 N3 at_end B1 N1 flush refresh N1 N2 <A\nB\n>"},
    {"DeleteGroup while a marked group of that name is still shown removes the new group",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1 A2"));
         t.ok(add_after(t, "A", "B", "B1"));
         t.pull();
         t.ok(t.ticker->MarkGroupForDeletion("A"));
         t.ok(add_after(t, "B", "A", "N1"));
         // With both A groups present, DeleteGroup by name takes the new one; the marked one still
         // ends with A2, and a second DeleteGroup is refused.
         t.ok(t.ticker->DeleteGroup("A"));
         t.pull(3);
         t.ok(t.ticker->DeleteGroup("A"));
         t.note_groups();
     },
     "A1 A2 B1 at_end B1 refused <B>"},
    {"a carousel group's name taken by an independent group is found among the independent groups only",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(add_after(t, "A", "X", "X1"));
         t.ok(t.ticker->DeleteGroup("X"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("X", "I1", "interval=\"5\"")));
         t.ok(add_after(t, "X", "C", "C1"));
         // Both the add after X and the move of X are refused, since X is now only among the
         // independent groups; PutElement reaches that group, but its priority entry is dropped
         // when reached.
         t.ok(t.ticker->MoveGroup("X", ""));
         t.ok(t.ticker->PutElement("X", "<element key=\"I2\"/>"));
         t.ok(t.ticker->AddPriorityGroup("X"));
         t.tick(1);
         t.pull(4);
         t.note_groups();
     },
     "refused refused I1 I2 A1 at_end A1 <A,X>",
     {"AddGroupAfterGroup: Group 'X' to follow C not in ticker.",
      "Deleting group which is marked for deletion from priority:X, queue size=0"}},
    {"a group that an advance removed frees its name",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "M", "M1", "ttl=\"1\" immortal=\"no\""));
         t.ok(add_after(t, "M", "B", "B1"));
         t.pull(2);
         // M, used up and mortal, went on the advance after M1, so adding after it is refused,
         // while a new M at the front is accepted.
         t.ok(add_after(t, "M", "C", "C1"));
         t.ok(add_after(t, "", "M", "M2"));
         t.pull(3);
     },
     "M1 B1 refused at_end M2 B1 at_end M2"},
    {"moved groups are found by name at their new places",
     [](ticker_fixture& t) {
         numbered_groups(t, 3);
         t.ok(t.ticker->MoveGroup("3", ""));
         t.ok(t.ticker->MoveGroup("1", "2"));
         t.ok(add_after(t, "1", "4", "4a"));
         t.ok(t.ticker->AddPriorityGroup("2"));
         // Moving 3 to the front and 1 after 2 gives 3, 2, 1, and 4 goes after 1. With 1 current,
         // 1a comes first, then the priority group 2, then the rotation after 2.
         t.note(joined(t.ticker->ListGroups()));
         t.pull(6);
     },
     "<3,2,1,4> 1a 2a 1a 4a at_end 3a 2a"},
    {"ClearAll frees every name",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"5\"")));
         t.ticker->ClearAll();
         t.ok(add_after(t, "A", "B", "B1"));
         t.ok(add_after(t, "", "A", "A9"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I9", "interval=\"5\"")));
         t.tick(1);
         t.pull(3);
     },
     "flush refused I9 A9 at_end A9"},
    {"due independent groups take their turns in list order, not in the order of their slots",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1 I2", "interval=\"3\"")));
         t.ok(t.ticker->AddIndependentGroup(group_doc("J", "J1", "interval=\"7\"")));
         t.tick(1);
         t.pull(4);
         t.tick(3);
         t.pull(3);
         t.tick(4);
         t.pull(4);
         t.tick(2);
         t.pull(3);
     },
     "J1 I1 I2 - I1 I2 - J1 I1 I2 - I1 I2 -"},
    {"an independent group without elements is due as soon as an element comes after its slot",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "", "interval=\"5\"")));
         t.tick(10);
         t.pull(2);
         t.ok(t.ticker->PutElement("I", "<element key=\"i1\"/>"));
         t.pull(2);
         t.ok(t.ticker->ClearGroup("I"));
         t.tick(20);
         t.pull();
         t.ok(t.ticker->PutElement("I", "<element key=\"i2\"/>"));
         t.pull(2);
     },
     "A1 at_end A1 i1 at_end A1 at_end A1 i2 at_end A1"},
    {"a due group waiting for its turn is not due once the clock has gone back",
     [](ticker_fixture& t) {
         const std::int64_t start = t.clock.now();
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"5\"")));
         t.ok(t.ticker->AddIndependentGroup(group_doc("J", "J1 J2", "interval=\"5\"")));
         t.tick(1);
         t.pull();
         t.clock.set(start - 100);
         // J is shown first. With the clock set back, I, which was due and waiting, is due no
         // more, so after J2 the pull gives "-"; I1 comes once the clock is back at its slot.
         t.pull(2);
         t.clock.set(start + 1);
         t.pull(2);
     },
     "J1 J2 - I1 -"},
    {"an independent group removed while it waits for its turn leaves no slot behind for a new one of its "
     "name",
     [](ticker_fixture& t) {
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1", "interval=\"5\"")));
         t.ok(t.ticker->AddIndependentGroup(group_doc("J", "J1 J2", "interval=\"5\"")));
         t.tick(1);
         t.pull();
         t.ok(t.ticker->DeleteGroup("I"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "K1", "interval=\"5\"")));
         t.pull(2);
         t.tick(1);
         t.pull(2);
     },
     "J1 J2 - K1 -"},
    {"an independent group marked while shown leaves at its pass end; a new group of its name keeps its own "
     "slot",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "I1 I2", "interval=\"5\"")));
         t.tick(1);
         t.pull();
         t.ok(t.ticker->MarkGroupForDeletion("I"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("I", "N1", "interval=\"2\"")));
         t.pull(2);
         t.tick(1);
         t.pull(2);
         t.note_groups();
     },
     "I1 I2 A1 N1 at_end A1 <A,I>"},
    {"independent groups with intervals 0 and below are due at every pull once their first second has passed",
     [](ticker_fixture& t) {
         t.ok(add_after(t, "", "A", "A1"));
         t.ok(t.ticker->AddIndGroupFromText(-3, "N", "minus", "line", "", "", "text", 0, "", ""));
         t.pull(2);
         t.tick(4);
         // Before the tick N is not due; after it, each of the two pulls shows minus.
         t.pull(2);
         t.ok(t.ticker->DeleteGroup("N"));
         t.ok(t.ticker->AddIndependentGroup(group_doc("Z", "Z1", "interval=\"0\"")));
         t.pull();
         t.tick(1);
         // Z, with interval 0, is likewise not due until a second has passed, and then it is due
         // at every pull.
         t.pull(3);
     },
     "A1 at_end A1 minus minus at_end A1 Z1 Z1 Z1"},
    {"run-once groups take their turns newest first and leave",
     [](ticker_fixture& t) {
         t.ok(t.ticker->RunOnce("one", "line", "", "", "text", 0, "", ""));
         t.ok(t.ticker->RunOnce("two", "line", "", "", "text", 0, "", ""));
         t.tick(2);
         t.pull(3);
         t.tick(10);
         // After 2 seconds "two", the newer, comes before "one"; ten seconds on, neither comes
         // back and no group is left.
         t.pull();
         t.note_groups();
     },
     "two one - - <>"},
};

// Runs every scenario on a fresh ticker and checks its trace and log texts.
void check_scenarios(std::vector<scenario> const& table) {
    for (scenario const& s : table) {
        BOOST_TEST_CONTEXT(s.name) {
            // A new fixture per scenario keeps the clock, log and groups of one scenario out of
            // the next.
            ticker_fixture t;
            s.script(t);
            BOOST_TEST(t.result() == s.expected);
            for (std::string const& text : s.log_texts) BOOST_TEST(t.logger->contains(text), "log holds: " << text);
        }
    }
}

}  // namespace

BOOST_AUTO_TEST_CASE(carousel_scenario_table) {
    check_scenarios(scenarios);
}

BOOST_AUTO_TEST_CASE(edits_keep_name_lookups_and_due_order_in_step) {
    check_scenarios(edit_scenarios);
}

BOOST_AUTO_TEST_CASE(mortal_one_element_groups_and_the_next_group_override) {
    // Groups "1" and "2", each one element with TTL 1 and no log message, mortal.
    auto mortal_group = [](std::string const& name) {
        return "<group name=\"" + name +
               "\" immortal=\"no\">  <element key=\"1\">    <design>message</design>    <ttl>1</ttl>    "
               "<value label=\"1\" attribute=\"control\">" +
               name + "</value>  </element></group>";
    };
    ticker_fixture t;
    t.ok(t.ticker->AddGroupAfterGroup("", mortal_group("1")));
    t.ok(t.ticker->AddGroupAfterGroup("1", mortal_group("2")));
    TickerElement element;
    BOOST_REQUIRE(t.supplier->pull(element));
    // log_message shows the value written into the pulled element, so "1" means group 1's element
    // came out.
    BOOST_TEST(t.supplier->log_message == "1");
    // Group "1" is used up; naming it as the next group does not bring it back.
    BOOST_TEST(t.ticker->SetNextGroup("1"));
    BOOST_REQUIRE(t.supplier->pull(element));
    BOOST_TEST(t.supplier->log_message == "2");
    // Group 1 has left the carousel altogether.
    BOOST_TEST(joined(t.ticker->ListGroups()) == "2");
    // Pulls made straight on the supplier add no tokens, so the trace holds only the override's
    // flush and refresh.
    BOOST_TEST(t.result() == "flush refresh");
}

BOOST_AUTO_TEST_CASE(both_interfaces_advance_the_same_carousel) {
    ticker_fixture t;
    t.ok(add_after(t, "", "A", "A1 A2 A3"));
    ticker_control_interface& control = *t.ticker;
    element_stream& stream = *t.ticker;
    TickerElement element;
    // Both references are the same ticker, so its one position moves on whichever interface pulls.
    BOOST_REQUIRE(stream.GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "A1");
    BOOST_REQUIRE(control.GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "A2");
    BOOST_REQUIRE(stream.GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "A3");
}

BOOST_AUTO_TEST_CASE(an_empty_notice_is_refused_when_the_ticker_is_built) {
    // Notices that do nothing; the default-constructed no_name and no_pair hold no target, which
    // is what the refusals are about.
    const ticker_notices::name_notice name = [](std::string const&) {};
    const ticker_notices::pair_notice pair = [](std::string const&, std::string const&) {};
    const ticker_notices::name_notice no_name;
    const ticker_notices::pair_notice no_pair;
    struct notice_case {
        const char* refusal;  // none when all four are given
        ticker_notices::name_notice at_end, empty;
        ticker_notices::pair_notice priority_size, run;
    };
    const notice_case cases[] = {
        {nullptr, name, name, pair, pair},
        {"ticker notice at_end is empty", no_name, name, pair, pair},
        {"ticker notice empty is empty", name, no_name, pair, pair},
        {"ticker notice priority_size is empty", name, name, no_pair, pair},
        {"ticker notice run is empty", name, name, pair, no_pair},
    };
    const boost::shared_ptr<recording_logger> log = boost::make_shared<recording_logger>(100);
    for (notice_case const& c : cases) {
        BOOST_TEST_CONTEXT((c.refusal ? c.refusal : "all given")) {
            if (c.refusal == nullptr) {
                // Built with all four, the ticker raises them; without a supplier, Flush,
                // ClearAll and SetNextGroup do nothing on its behalf.
                TickerControl ticker("bare", boost::shared_ptr<KarvexTickerManager>(), log, false,
                                     ticker_notices(c.at_end, c.empty, c.priority_size, c.run));
                BOOST_CHECK_NO_THROW(ticker.NotifyEmpty());
                ticker.Flush();
                ticker.ClearAll();
                // Without a manager a group can still be added and named as the next group.
                BOOST_TEST(ticker.AddGroupAfterGroup("", group_doc("A", "A1")));
                BOOST_TEST(ticker.SetNextGroup("A"));
                continue;
            }
            // Only the ticker_notices constructor is checked here: each single empty notice is
            // refused with a message naming that notice.
            BOOST_CHECK_EXCEPTION(
                ticker_notices(c.at_end, c.empty, c.priority_size, c.run), std::invalid_argument,
                [&c](std::invalid_argument const& error) { return error.what() == std::string(c.refusal); });
        }
    }
}

BOOST_AUTO_TEST_CASE(the_ticker_owns_its_supplier_and_ends_its_groups_subscriptions) {
    boost::weak_ptr<element_stream> stream;
    boost::shared_ptr<fake_karvex_client> client;
    boost::shared_ptr<recording_logger> logger;
    boost::weak_ptr<TickerGroup> carousel_group;
    {
        ticker_fixture t;
        // client and logger are copied out so they outlive the fixture and its ticker.
        client = t.client;
        logger = t.logger;
        stream = t.supplier->stream;
        const std::string hub_group = "<subscribeurl>http://hub:80/x</subscribeurl><element key=\"k\"/>";
        t.ok(t.ticker->AddGroupAfterGroup("", "<group name=\"C\">" + hub_group + "</group>"));
        t.ok(t.ticker->AddIndependentGroup("<group name=\"I\">" + hub_group + "</group>"));
        t.ok(t.ticker->AddGroupToRunOncePriorityQueue("<group name=\"R\">" + hub_group + "</group>"));
        boost::shared_ptr<ticker_group_base> found;
        BOOST_REQUIRE(t.ticker->GetGroup("C", found));
        carousel_group = boost::static_pointer_cast<TickerGroup>(found);
        // There is one subscription per hub-fed group: carousel, independent and run-once.
        BOOST_REQUIRE(client->subscriptions.size() == 3);
        // No pulls were made, so adding the groups leaves no tokens.
        BOOST_TEST(t.result() == "");
    }
    // The ticker went with the fixture, so the supplier's weak pointer to it has expired.
    BOOST_TEST(stream.expired());
    // Each of the three subscriptions' connectors was disconnected exactly once when the ticker
    // went.
    for (auto const& subscription : client->subscriptions) BOOST_TEST(subscription.connector->disconnects == 1);
    // The fake client still holds the subscribers, as a live connection would; the group is gone
    // all the same once its subscription ended.
    client->subscriptions.clear();
    BOOST_TEST(carousel_group.expired());
    const std::vector<std::string> output = logger->texts(50);
    BOOST_TEST_REQUIRE(!output.empty());
    // At level 50 the first and last records are the ticker's creation and destruction lines.
    BOOST_TEST(output.front() == "Creating ticker control news");
    BOOST_TEST(output.back() == "Destructing ticker control news");
}

BOOST_AUTO_TEST_CASE(section_titles_table) {
    struct {
        const char* name;
        std::vector<std::string> titles;  // of groups g0, g1, ... in carousel order
        int pulls;                        // elements pulled before asking (the current group is g<pulls - 1>)
        std::string next_group;           // the override, when not empty
        std::string expected;             // the titles, "," separated
        bool current_has_section;
    } const cases[] = {
        {"titled A, B, C with B current", {"A", "B", "C"}, 2, "", "A,B,C,A,B,C,A,B,C,A,B,C,A,B,C,A", true},
        {"only B titled", {"", "B", ""}, 2, "", "B,B,B,B,B,B,B,B,B,B,B,B,B,B,B,B", true},
        {"no titles", {"", "", ""}, 2, "", "", false},
        {"current untitled: the walk back finds the title before it",
         {"A", "", "C"},
         2,
         "",
         "C,A,C,A,C,A,C,A,C,A,C,A,C,A,C,A",
         false},
        {"the first group current wraps back to the last",
         {"A", "B", "C"},
         1,
         "",
         "C,A,B,C,A,B,C,A,B,C,A,B,C,A,B,C",
         true},
        {"the override starts the walk at the named group",
         {"A", "B", "C"},
         1,
         "g2",
         "B,C,A,B,C,A,B,C,A,B,C,A,B,C,A,B",
         true},
        {"the walk back from the override stops at an untitled current group", {"A", "", "", ""}, 3, "g3", "", false},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            ticker_fixture t;
            for (std::size_t i = 0; i < c.titles.size(); ++i) {
                const std::string name = "g" + std::to_string(i);
                // An untitled group gets no section element at all.
                const std::string section = c.titles[i].empty() ? "" : "<section>" + c.titles[i] + "</section>";
                BOOST_REQUIRE(t.ticker->AddGroupAfterGroup(
                    i == 0 ? "" : "g" + std::to_string(i - 1),
                    "<group name=\"" + name + "\">" + section + "<element key=\"" + name + "\"/></group>"));
            }
            t.pull(c.pulls);
            if (!c.next_group.empty()) BOOST_REQUIRE(t.ticker->SetNextGroup(c.next_group));
            // Sixteen titles come back in carousel order, starting with the title before the
            // starting group's own: with B current the list begins A, B; with the override g2 it
            // begins B, C.
            BOOST_TEST(joined(t.ticker->GetSectionTitles()) == c.expected);
            BOOST_TEST(t.ticker->CurrentGroupHasSection() == c.current_has_section);
        }
    }
    ticker_fixture empty;
    // An empty ticker has no titles and no current section.
    BOOST_TEST(empty.ticker->GetSectionTitles().empty());
    BOOST_TEST(!empty.ticker->CurrentGroupHasSection());
}

BOOST_AUTO_TEST_CASE(steering_log_lines) {
    ticker_fixture t;
    numbered_groups(t, 2);
    // Adding the groups has already logged; only the steering calls below are compared.
    t.logger->clear();
    t.ok(t.ticker->AddPriorityGroup("2"));
    t.ok(t.ticker->SetNextGroup("1"));
    t.ticker->SetLoopMode("yes");
    t.ticker->PauseTicker();
    t.ticker->ContinueTicker();
    // These are the records at their levels, in order: AddPriorityGroup logs its name twice, and
    // SetNextGroup logs its own Flush line before the override line at level 80.
    const std::vector<std::string> expected = {
        "50: AddPriorityGroup: 2",
        "50: AddPriorityGroup: 2",
        "50: AddPriorityGroup: Added group to priority queue: 2 queue size = 1",
        "50: SetNextGroup: 1",
        "50: Flush",
        "80: SetNextGroup: Overridden next group is now '1'",
        "50: Setting loop mode to: 'yes'",
        "50: Pause ticker",
        "50: Continue ticker",
    };
    std::vector<std::string> lines;
    for (recording_logger::record const& r : t.logger->records())
        lines.push_back(std::to_string(r.level) + ": " + r.text);
    BOOST_TEST(lines == expected, boost::test_tools::per_element());
}

// Hostile and random use: every pull returns, no position is ever left dangling (the sanitizers
// watch), and the carousel's invariant holds: a current group exactly when there are groups.
BOOST_AUTO_TEST_CASE(random_operations_keep_the_carousel_sound) {
    const captured_stream quiet(std::cerr);  // refusals of active names write to the standard error stream
    // A fixed seed makes every run the same walk, so a failing step can be reproduced.
    std::mt19937 random(20240611);
    // Modulo maps the draw to 0 to n-1; every n passed here is positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> attributes = {"",
                                                 "chunking=\"2\"",
                                                 "chunking=\"-1\"",
                                                 "duration=\"0\"",
                                                 "duration=\"3\"",
                                                 "ttl=\"1\"",
                                                 "ttl=\"0\"",
                                                 "immortal=\"no\"",
                                                 "immortal=\"no\" ttl=\"2\"",
                                                 "interval=\"0\"",
                                                 "interval=\"2\"",
                                                 "chunking=\"1\" immortal=\"no\" ttl=\"1\""};
    std::map<std::string, int> seen;  // what came out, by kind, to show the walk reached it all
    for (int round = 0; round < 20; ++round) {
        // Odd rounds build the fixture with true, and every third round, from round 2, runs in
        // loop mode "no".
        ticker_fixture t(round % 2 == 1);
        if (round % 3 == 2) t.ticker->SetLoopMode("no");
        for (int step = 0; step < 600; ++step) {
            // Eight names and five keys per name make collisions likely, so operations often meet
            // existing groups, elements and duplicates.
            const std::string name = "g" + std::to_string(pick(8));
            const std::string other = pick(4) == 0 ? "" : "g" + std::to_string(pick(8));
            std::string keys;
            for (int k = pick(4); k > 0; --k) keys += name + "k" + std::to_string(pick(5)) + " ";
            const std::string doc = group_doc(name, keys, attributes[pick(static_cast<int>(attributes.size()))]);
            // Cases 0 to 20 each call one operation, and 21 to 23 fall to the default pull, so
            // about one step in eight pulls.
            switch (pick(24)) {
            case 0: t.ticker->AddGroupAfterGroup(other, doc); break;
            case 1: t.ticker->AddGroupAfterCurrent(doc); break;
            case 2: t.ticker->AddGroupBeforeCurrent(doc); break;
            case 3: t.ticker->AddGroupSuperseedCurrent(doc); break;
            case 4: t.ticker->AddIndependentGroup(doc); break;
            case 5: t.ticker->AddGroupToRunOncePriorityQueue(doc); break;
            case 6: t.ticker->DeleteGroup(name); break;
            case 7: t.ticker->MarkGroupForDeletion(name); break;
            case 8: t.ticker->MoveGroup(name, other); break;
            case 9: t.ticker->SetNextGroup(name); break;
            case 10: t.ticker->AddPriorityGroup(name); break;
            case 11: t.ticker->Flush(); break;
            case 12: t.ticker->DeleteElement(name, name + "k" + std::to_string(pick(5))); break;
            case 13: t.ticker->ClearGroup(name); break;
            case 14:
                t.ticker->PutElement(name, "<element key=\"" + name + "k" + std::to_string(pick(5)) + "\"/>");
                break;
            case 15:
                t.ticker->AddTTLGroupFromText(other, name, "a b c", "d", "", "", "text", 0, "", "", pick(3));
                break;
            case 16: t.ticker->RunOnce(pick(3) == 0 ? "" : "x y", "d", "", "", "text", 0, "", ""); break;
            case 17: t.tick(pick(4)); break;
            case 18:
                // ClearAll comes on only one case-18 step in twenty, so groups can build up
                // between clears.
                if (pick(20) == 0) t.ticker->ClearAll();
                break;
            case 19: t.ticker->ContinueTicker(); break;
            case 20:
                t.ticker->GetSectionTitles();
                t.ticker->GetGroupsWithContent();
                break;
            default: t.pull(1 + pick(4)); break;
            }
            // The check runs after every step, so a failure stops at the very step that broke the
            // rule.
            BOOST_REQUIRE_EQUAL(t.ticker->GetGroups().empty(), t.ticker->GetCurrentGroupName().empty());
        }
        for (std::string const& token : t.trace) {
            // The first four characters are the tally key: "-", "()", "at_e" for at_end and "prio"
            // for any prio=N; flush and refresh are left out, and everything else counts as an
            // element.
            if (token == "-" || token == "()" || token == "at_end" || token.compare(0, 5, "prio=") == 0)
                ++seen[token.substr(0, 4)];
            else if (token != "flush" && token != "refresh")
                ++seen["element"];
        }
    }
    for (auto const& kind : seen) BOOST_TEST_MESSAGE(kind.first << ": " << kind.second);
    // The tallies show that the walk reached each outcome at least once and handed out elements in
    // bulk.
    BOOST_TEST(seen["element"] > 1000);
    BOOST_TEST(seen["-"] > 0);
    BOOST_TEST(seen["()"] > 0);
    BOOST_TEST(seen["at_e"] > 0);
    BOOST_TEST(seen["prio"] > 0);
}

// A group without elements cannot be due: the schedule parks it instead of releasing it at every
// pull, and files it under its second again once its first element arrives; a group that loses
// its elements is parked at its next refiling.
BOOST_AUTO_TEST_CASE(an_independent_group_without_elements_waits_outside_the_schedule) {
    group_list groups;
    // One group with no manager is held in a list so the schedule can hold its iterator.
    groups.push_front(make_ticker_group(boost::shared_ptr<KarvexTickerManager>(), "quiet", nullptr, false));
    TickerGroup& group = *groups.front();
    due_schedule schedule;
    schedule.add_front(groups.begin());
    // The group's first-element callback calls unpark on the schedule.
    group.on_first_element([&] { schedule.unpark(group); });
    const group_list::iterator none = groups.end();
    // This is a thousand seconds past the group's next due second, so only parking can keep the
    // group from being ready.
    const std::int64_t later = group.next_due_second() + 1000;
    const auto ready_at = [&](std::int64_t now) {
        schedule.release(now);
        std::int64_t order = due_schedule::before_all;
        // next_ready gives none when no released group is ready.
        return schedule.next_ready(order, none) != none;
    };
    // While empty, the group stays parked however late the release.
    BOOST_TEST(!ready_at(later));
    TickerElement element;
    element.SetIndex("a");
    BOOST_REQUIRE(group.AddElement(element));
    // Adding the first element unparks the group through the callback, and it is ready.
    BOOST_TEST(ready_at(later));
    BOOST_REQUIRE(group.DeleteElement("a"));
    schedule.refile(groups.begin());
    // Once its last element is gone, refile parks it again, and even later it is not ready.
    BOOST_TEST(!ready_at(later + 1000));
    // The callback holds schedule and group by reference, and schedule is destroyed before groups,
    // so the callback is cleared first.
    group.on_first_element(nullptr);
}
