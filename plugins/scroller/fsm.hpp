// A small finite state machine: states with an id and up to three actions, transitions between
// them that may carry an action of their own, and a machine that holds the states and a current
// state. The owner runs the current state's action (once per field for the scroll groups) and
// moves along transitions, usually from inside a state action.
#pragma once

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <map>

namespace soul {
namespace fsm {

class state_transition;

class state {
public:
    state(int id, boost::function<void()> action);

    int id() const { return id_; }
    void set_entry_action(boost::function<void()> action) { entry_ = action; }
    void set_exit_action(boost::function<void()> action) { exit_ = action; }
    const boost::function<void()>& entry_action() const { return entry_; }
    const boost::function<void()>& exit_action() const { return exit_; }

    // Calls the state action when there is one.
    void run();
    // Files the transition under its target id; a second one for the same target is dropped.
    void add_transition(const boost::shared_ptr<state_transition>& transition);
    // Fires the transition filed under the target id and returns its target.
    boost::shared_ptr<state> transition_to(int target_id);

private:
    int id_;
    boost::function<void()> entry_;
    boost::function<void()> exit_;
    boost::function<void()> action_;
    std::map<int, boost::shared_ptr<state_transition>> transitions_;
};

class state_transition {
public:
    state_transition(const boost::shared_ptr<state>& source, const boost::shared_ptr<state>& target,
                     boost::function<void()> action);

    // The target's id, or -1 once the target is gone.
    int target_id() const;
    // Runs the source's exit action, the transition's action and the target's entry action.
    boost::shared_ptr<state> fire();

private:
    boost::function<void()> action_;
    boost::weak_ptr<state> target_;
    boost::weak_ptr<state> source_;
};

class state_machine {
public:
    state_machine() = default;
    state_machine(const state_machine&) = delete;
    state_machine& operator=(const state_machine&) = delete;

    void add_state(const boost::shared_ptr<state>& s);
    void add_transition(int from_state_id, int to_state_id, boost::function<void()> action);
    boost::shared_ptr<state> find_state(int id) const;
    // Makes the state current without running any action.
    void reset_state(int id);
    // Moves along the current state's transition to the id; the target becomes current.
    void goto_state(int id);
    // Runs the current state's action once.
    void run_current();
    boost::shared_ptr<state> current() const { return current_; }

private:
    const boost::shared_ptr<state>& require_current() const;

    boost::shared_ptr<state> current_;
    std::map<int, boost::shared_ptr<state>> states_;
};

}  // namespace fsm
}  // namespace soul
