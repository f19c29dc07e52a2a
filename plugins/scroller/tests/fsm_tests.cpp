/*
 * Tests for soul::fsm::state_machine. Each failure throws std::runtime_error with a fixed text and
 * leaves the machine as it was. goto_state runs the old state's exit action, then the transition
 * action, then the new state's entry action. reset_state runs no action at all. run_current runs
 * the current state's action once, and that action may call goto_state itself. logged_machine
 * records every action into one log so the tests can check the order of calls, and check_error
 * matches the thrown text exactly.
 */
#include "../fsm.hpp"

#include <boost/make_shared.hpp>
#include <boost/test/unit_test.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using soul::fsm::state;
using soul::fsm::state_machine;
using soul::fsm::state_transition;

namespace {

// A machine of states 1..3 whose every action appends its name to a log.
struct logged_machine {
    // Shared by all actions of the machine's states; the tests compare it against the order they
    // expect.
    std::vector<std::string> log;
    state_machine machine;

    // The closure holds this, so actions always write into this object's log; a copy of the
    // fixture would still write into the original.
    boost::function<void()> note(const std::string& what) {
        return [this, what] { log.push_back(what); };
    }

    // Gives the state a run, an entry and an exit action that log "run N", "enter N" and "exit N",
    // then registers it by its id.
    boost::shared_ptr<state> add(int id) {
        auto s = boost::make_shared<state>(id, note("run " + std::to_string(id)));
        s->set_entry_action(note("enter " + std::to_string(id)));
        s->set_exit_action(note("exit " + std::to_string(id)));
        machine.add_state(s);
        return s;
    }

    // States 1 to 3 start with no transitions; tests add them and must call reset_state before
    // driving the machine.
    logged_machine() {
        for (int id = 1; id <= 3; ++id) add(id);
    }
};

// Passes only when call throws a runtime_error whose what() equals text; any other exception type
// escapes and fails the test case.
void check_error(const std::function<void()>& call, const std::string& text) {
    try {
        call();
        BOOST_ERROR("no exception, expected \"" << text << "\"");
    } catch (const std::runtime_error& e) {
        BOOST_CHECK_EQUAL(e.what(), text);
    }
}

}  // namespace

BOOST_AUTO_TEST_CASE(failures_report_their_text_and_change_nothing) {
    logged_machine m;
    m.machine.add_transition(1, 2, m.note("t 1-2"));
    m.machine.reset_state(1);

    struct row {
        std::function<void()> call;
        const char* text;
    } rows[] = {
        {[&] { m.machine.add_state(boost::make_shared<state>(2, boost::function<void()>())); },
         "State id already exist"},
        {[&] { m.machine.add_transition(9, 8, {}); }, "No such state (from_state_id)"},
        {[&] { m.machine.add_transition(1, 8, {}); }, "No such state (to_state_id)"},
        {[&] { m.machine.reset_state(7); }, "reset_state: No such state"},
        {[&] { m.machine.goto_state(3); }, "No transition available"},
    };
    // Rows cover a duplicate id, a missing source state (9, checked before target 8), a missing
    // target, an unknown reset id, and a goto with no 1->3 transition.
    for (const row& r : rows) check_error(r.call, r.text);

    // Nothing ran, state 1 is still current and its one transition still works.
    BOOST_CHECK(m.log.empty());
    // None of the failed calls moved the machine off state 1.
    BOOST_CHECK_EQUAL(m.machine.current()->id(), 1);
    m.machine.goto_state(2);
    BOOST_CHECK_EQUAL(m.machine.current()->id(), 2);
}

BOOST_AUTO_TEST_CASE(a_transition_to_a_missing_state_can_be_added_once_the_state_exists) {
    state_machine machine;
    machine.add_state(boost::make_shared<state>(5, boost::function<void()>()));
    check_error([&] { machine.add_transition(5, 6, {}); }, "No such state (to_state_id)");
    machine.add_state(boost::make_shared<state>(6, boost::function<void()>()));
    machine.add_transition(5, 6, {});
    machine.reset_state(5);
    machine.goto_state(6);
    BOOST_CHECK_EQUAL(machine.current()->id(), 6);
}

BOOST_AUTO_TEST_CASE(moving_runs_exit_then_transition_then_entry) {
    logged_machine m;
    m.machine.add_transition(1, 2, m.note("t 1-2"));
    m.machine.add_transition(2, 2, m.note("t 2-2"));
    m.machine.reset_state(1);
    m.machine.goto_state(2);
    // The 2->2 self transition still runs exit 2 and enter 2 around its action.
    m.machine.goto_state(2);
    std::vector<std::string> expected{"exit 1", "t 1-2", "enter 2", "exit 2", "t 2-2", "enter 2"};
    BOOST_CHECK_EQUAL_COLLECTIONS(m.log.begin(), m.log.end(), expected.begin(), expected.end());
    BOOST_CHECK_EQUAL(m.machine.current()->id(), 2);
}

BOOST_AUTO_TEST_CASE(reset_runs_no_action_and_a_repeated_pair_keeps_the_first_action) {
    logged_machine m;
    m.machine.add_transition(1, 2, m.note("first"));
    m.machine.add_transition(1, 2, m.note("second"));
    m.machine.add_transition(1, 3, {});
    m.machine.reset_state(1);
    m.machine.reset_state(1);
    m.machine.reset_state(3);
    // Four resets in a row, including a jump to 3 with no 1->3 path used, log nothing.
    m.machine.reset_state(1);
    BOOST_CHECK(m.log.empty());
    // Two actions were added for the 1->2 pair; only "first" runs.
    m.machine.goto_state(2);
    std::vector<std::string> expected{"exit 1", "first", "enter 2"};
    BOOST_CHECK_EQUAL_COLLECTIONS(m.log.begin(), m.log.end(), expected.begin(), expected.end());
    // An empty transition action is allowed.
    m.log.clear();
    m.machine.reset_state(1);
    m.machine.goto_state(3);
    std::vector<std::string> quiet{"exit 1", "enter 3"};
    BOOST_CHECK_EQUAL_COLLECTIONS(m.log.begin(), m.log.end(), quiet.begin(), quiet.end());
}

BOOST_AUTO_TEST_CASE(one_state_action_per_run) {
    state_machine machine;
    std::vector<int> ran;
    machine.add_state(boost::make_shared<state>(1, [&] {
        ran.push_back(1);
        machine.goto_state(2);
    }));
    machine.add_state(boost::make_shared<state>(2, [&] {
        ran.push_back(2);
        machine.goto_state(3);
        machine.goto_state(1);
    }));
    machine.add_state(boost::make_shared<state>(3, [&] { ran.push_back(3); }));
    machine.add_transition(1, 2, {});
    machine.add_transition(2, 3, {});
    machine.add_transition(3, 1, {});
    machine.reset_state(1);

    // State 1's action moves to 2, but run_current does not go on to run state 2's action.
    machine.run_current();
    BOOST_CHECK_EQUAL(machine.current()->id(), 2);
    // State 2's action moves 2->3 and then 3->1; state 3's action never runs, so ran holds just 1
    // and 2.
    machine.run_current();  // moves twice within one run
    BOOST_CHECK_EQUAL(machine.current()->id(), 1);
    std::vector<int> expected{1, 2};
    BOOST_CHECK_EQUAL_COLLECTIONS(ran.begin(), ran.end(), expected.begin(), expected.end());
}

BOOST_AUTO_TEST_CASE(an_action_that_throws_leaves_the_current_state) {
    logged_machine m;
    m.machine.find_state(2)->set_entry_action([] { throw std::runtime_error("entry failed"); });
    m.machine.add_transition(1, 2, {});
    m.machine.reset_state(1);
    // The throw from entry 2 escapes goto_state, and current stays 1.
    check_error([&] { m.machine.goto_state(2); }, "entry failed");
    BOOST_CHECK_EQUAL(m.machine.current()->id(), 1);
}

BOOST_AUTO_TEST_CASE(a_machine_never_reset_refuses_to_be_driven) {
    logged_machine m;
    m.machine.add_transition(1, 2, {});
    // Without reset_state there is no current state, so both driving calls throw and current()
    // stays empty.
    check_error([&] { m.machine.run_current(); }, "No current state");
    check_error([&] { m.machine.goto_state(2); }, "No current state");
    BOOST_CHECK(!m.machine.current());
}

BOOST_AUTO_TEST_CASE(a_transition_whose_target_is_gone_reports_minus_one) {
    auto source = boost::make_shared<state>(1, boost::function<void()>());
    auto target = boost::make_shared<state>(2, boost::function<void()>());
    state_transition transition(source, target, {});
    BOOST_CHECK_EQUAL(transition.target_id(), 2);
    // The transition does not keep its target alive: once the last owner drops it, target_id
    // reports -1 and fire returns false.
    target.reset();
    BOOST_CHECK_EQUAL(transition.target_id(), -1);
    BOOST_CHECK(!transition.fire());
}
