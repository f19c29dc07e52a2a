/*
 * Implements the state machine used by the scroll groups. Each state files its outgoing
 * transitions by target id, and the machine keeps its states by id plus a shared pointer to the
 * current one. goto_state asks the current state for the transition to the target; firing it runs
 * the source's exit action, the transition's own action and the target's entry action in that
 * order, and the target then becomes current. Transitions hold both ends weakly, so states own
 * their transitions and the machine owns the states without a reference cycle. reset_state must
 * set a current state before goto_state or run_current, which otherwise throw.
 */
#include "fsm.hpp"

#include <stdexcept>

namespace soul {
namespace fsm {

state::state(int id, boost::function<void()> action) : id_(id), action_(action) {}

void state::run() {
    if (action_) action_();
}

void state::add_transition(const boost::shared_ptr<state_transition>& transition) {
    // The key is read now: a transition whose target has already expired is filed under -1, and
    // emplace leaves an earlier entry for the same key in place.
    transitions_.emplace(transition->target_id(), transition);
}

boost::shared_ptr<state> state::transition_to(int target_id) {
    auto found = transitions_.find(target_id);
    if (found == transitions_.end()) throw std::runtime_error("No transition available");
    // Keep the transition alive while it fires, whatever its actions do to this state.
    boost::shared_ptr<state_transition> transition = found->second;
    return transition->fire();
}

state_transition::state_transition(const boost::shared_ptr<state>& source, const boost::shared_ptr<state>& target,
                                   boost::function<void()> action)
    : action_(action), target_(target), source_(source) {}

int state_transition::target_id() const {
    boost::shared_ptr<state> target = target_.lock();
    return target ? target->id() : -1;
}

boost::shared_ptr<state> state_transition::fire() {
    boost::shared_ptr<state> target = target_.lock();
    boost::shared_ptr<state> source = source_.lock();
    // An end that has expired skips its action; an expired target also makes fire return null,
    // which goto_state then stores as current.
    if (source && source->exit_action()) source->exit_action()();
    if (action_) action_();
    if (target && target->entry_action()) target->entry_action()();
    return target;
}

void state_machine::add_state(const boost::shared_ptr<state>& s) {
    // Ids are unique: a duplicate throws instead of replacing the registered state.
    if (states_.count(s->id())) throw std::runtime_error("State id already exist");
    states_.emplace(s->id(), s);
}

void state_machine::add_transition(int from_state_id, int to_state_id, boost::function<void()> action) {
    boost::shared_ptr<state> from = find_state(from_state_id);
    if (!from) throw std::runtime_error("No such state (from_state_id)");
    boost::shared_ptr<state> to = find_state(to_state_id);
    if (!to) throw std::runtime_error("No such state (to_state_id)");
    // The source state holds the only strong reference to the new transition.
    from->add_transition(boost::shared_ptr<state_transition>(new state_transition(from, to, action)));
}

boost::shared_ptr<state> state_machine::find_state(int id) const {
    auto found = states_.find(id);
    return found == states_.end() ? boost::shared_ptr<state>() : found->second;
}

void state_machine::reset_state(int id) {
    boost::shared_ptr<state> s = find_state(id);
    if (!s) throw std::runtime_error("reset_state: No such state");
    current_ = s;
}

// A machine that was never reset has no current state: driving it is refused, not a crash.
const boost::shared_ptr<state>& state_machine::require_current() const {
    if (!current_) throw std::runtime_error("No current state");
    return current_;
}

void state_machine::goto_state(int id) {
    // Hold the state whose transition fires, in case an action resets the machine meanwhile.
    boost::shared_ptr<state> from = require_current();
    boost::shared_ptr<state> target = from->transition_to(id);
    // current_ changes only after all three actions have returned, so every action still sees the
    // source as current, and a reset_state made inside an action is overwritten here by the
    // target.
    current_ = target;
}

void state_machine::run_current() {
    boost::shared_ptr<state> s = require_current();
    s->run();
}

}  // namespace fsm
}  // namespace soul
