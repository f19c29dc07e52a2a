// The carousel of TickerControl: delivery of the next element, the advance from group to group,
// deletion of ended groups, the steering operations and the section titles.
#include "engine/ticker_control.hpp"

#include <iterator>
#include <ostream>
#include <string>

#include "engine/group_clock.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "soul/log/peer_text.hpp"

TickerControl::TickerControl(std::string const& name, boost::shared_ptr<KarvexTickerManager> const& manager,
                             boost::shared_ptr<soul::logger_base> const& logger, bool ignore_inactive_kx_groups,
                             ticker_notices const& notices)
    : ticker_control_interface(notices),
      manager_(manager),
      name_(name),
      ignore_inactive_kx_groups_(ignore_inactive_kx_groups),
      logger_(logger),
      current_(groups_.end()),
      independent_current_(independent_groups_.end()),
      resume_group_(groups_.end()),
      loop_mode_("yes"),
      paused_(false) {
    SOUL_LOG(logger_, soul::level::output) << "Creating ticker control " << soul::peer_text(name_) << "\n";
}

TickerControl::~TickerControl() {
    try {
        SOUL_LOG(logger_, soul::level::output) << "Destructing ticker control " << soul::peer_text(name_) << "\n";
        // A subscribed group and its hub connection hold each other; ending the subscription is
        // what lets both go.
        for (group_list* list : {&groups_, &independent_groups_, &run_once_groups_}) {
            for (boost::shared_ptr<TickerGroup> const& group : *list) group->Unsubscribe();
        }
        for (boost::shared_ptr<TickerGroup> const& group : independent_groups_) group->on_first_element(nullptr);
    } catch (...) {
        // A destructor lets nothing out; the groups are released with the ticker either way.
    }
}

group_list::iterator TickerControl::find(std::string const& group_name) {
    return carousel_names_.find(group_name, groups_.end());
}

group_list::iterator TickerControl::find_independent(std::string const& group_name) {
    return independent_names_.find(group_name, independent_groups_.end());
}

group_list::iterator TickerControl::position_of(boost::shared_ptr<TickerGroup> const& group) {
    return carousel_names_.position_of(*group, groups_.end());
}

boost::shared_ptr<TickerGroup> TickerControl::lookup(std::string const& group_name) {
    group_list::iterator found = find(group_name);
    if (found != groups_.end()) return *found;
    found = find_independent(group_name);
    if (found != independent_groups_.end()) return *found;
    return boost::shared_ptr<TickerGroup>();
}

bool TickerControl::HasActiveGroup(std::string const& group_name) {
    return find(group_name) != groups_.end() || find_independent(group_name) != independent_groups_.end();
}

bool TickerControl::deliver(TickerGroup& group, TickerElement& element) {
    // A pass can claim a next element that its filter then refuses; that pass has ended, and
    // nothing (not an empty record) is handed out for it.
    return group.HasNextElement() && group.GetNextElement(element);
}

group_list::iterator TickerControl::wrap_next(group_list::iterator position) {
    ++position;
    return position == groups_.end() ? groups_.begin() : position;
}

group_list::iterator TickerControl::wrap_previous(group_list::iterator position) {
    if (position == groups_.begin()) position = groups_.end();
    return --position;
}

bool TickerControl::GetNextElement(TickerElement& element) {
    // Every round that finds nothing advances the carousel once. A carousel reaches a group that
    // delivers within one turn (plus the priority names and one resume or override); beyond
    // twice that, no group will deliver, and the pull gives nothing instead of spinning the loop
    // thread that serves every ticker.
    const std::size_t round_limit = 2 * (groups_.size() + priority_queue_.size()) + 4;
    for (std::size_t rounds = 0;; ++rounds) {
        if (paused_) {
            SOUL_LOG(logger_, soul::level::trace) << "Ticker service is paused...\n";
            return false;
        }
        if (run_once_step(element)) return true;

        const bool exhausted = all_exhausted();
        bool continue_current = false;
        if (!exhausted && current_ != groups_.end()) {
            TickerGroup& group = **current_;
            if ((group.superseding() || !group.interruptible()) && deliver(group, element)) return true;
            continue_current = true;
        }
        if (independent_step(element)) return true;
        if (!continue_current) return false;
        if (deliver(**current_, element)) return true;

        if (rounds >= round_limit) {
            SOUL_LOG(logger_, soul::level::warning) << "No group delivered in a full turn of the carousel\n";
            return false;
        }
        advance(0);
        if (current_ == groups_.end()) SOUL_LOG(logger_, soul::level::info) << "No current group.\n";
    }
}

bool TickerControl::all_exhausted() {
    for (boost::shared_ptr<TickerGroup> const& group : groups_) {
        if (!group->IsExhausted()) return false;
    }
    return true;
}

bool TickerControl::run_once_step(TickerElement& element) {
    // The run-once queue is served from its front.
    if (run_once_groups_.empty()) return false;
    if (deliver(*run_once_groups_.front(), element)) return true;

    const boost::shared_ptr<TickerGroup> ended = run_once_groups_.front();
    ended->StartRound();
    run_once_groups_.pop_front();
    ended->Unsubscribe();
    // The next group's pass (and its duration) starts when it reaches the front.
    if (!run_once_groups_.empty()) run_once_groups_.front()->StartRound();
    const std::string size = std::to_string(run_once_groups_.size());
    SOUL_LOG(logger_, soul::level::info) << "Running run once priority group: " << soul::peer_text(ended->GetName())
                                         << ", queue size=" << size << "\n";
    priority_size_callback(name_, size);
    // The consumer receives the element as passed in (without key: an empty record) between the
    // end of a run-once group and what follows.
    return true;
}

bool TickerControl::independent_step(TickerElement& element) {
    if (independent_current_ != independent_groups_.end()) {
        const group_list::iterator shown = independent_current_;
        independent_current_ = independent_groups_.end();
        TickerGroup& group = **shown;
        if (deliver(group, element)) {
            independent_current_ = shown;
            return true;
        }
        end_independent_pass(shown);
    }
    // Only the groups whose second has come can be due; they are asked in list order.
    const std::int64_t now = group_clock::now();
    independent_schedule_.release(now);
    std::int64_t order = due_schedule::before_all;
    const group_list::iterator none = independent_groups_.end();
    for (group_list::iterator it = independent_schedule_.next_ready(order, none); it != none;
         it = independent_schedule_.next_ready(order, none)) {
        TickerGroup& group = **it;
        const bool due = group.IsDueAt(now);
        // Filed again under its second: a due group's last run has moved on; one without elements
        // is parked until its first element arrives; after the clock went back, a group waits for
        // its second once more.
        independent_schedule_.refile(it);
        if (!due) continue;
        if (deliver(group, element)) {
            independent_current_ = it;
            return true;
        }
        // Due, but nothing to show (its position stood at the end, or it has just marked itself):
        // this slot passes without a showing and the pass ends here, like any other.
        end_independent_pass(it);
    }
    return false;
}

void TickerControl::end_independent_pass(group_list::iterator position) {
    TickerGroup& group = **position;
    if ((group.IsExhausted() && group.mortal()) || group.marked_for_deletion())
        remove_independent_group(position);
    else
        group.StartRound();
}

void TickerControl::advance(int depth) {
    boost::shared_ptr<TickerGroup> candidate;
    if (current_ != groups_.end()) {
        TickerGroup& group = **current_;
        if ((group.IsExhausted() && group.mortal()) || group.marked_for_deletion()) {
            candidate = *current_;
            if (groups_.size() == 1) current_ = groups_.end();
        }
    }
    if (current_ != groups_.end() && !take_priority_group()) move_to(next_position());
    if (candidate) delete_candidate(candidate, depth);
}

bool TickerControl::take_priority_group() {
    if (priority_queue_.empty()) return false;
    group_list::iterator found = groups_.end();
    while (!priority_queue_.empty()) {
        const std::string group_name = priority_queue_.front();
        priority_queue_.pop_front();
        found = find(group_name);
        if (found != groups_.end()) break;
        SOUL_LOG(logger_, soul::level::info)
            << "Deleting group which is marked for deletion from priority:" << soul::peer_text(group_name)
            << ", queue size=" << priority_queue_.size() << "\n";
    }
    if (found == groups_.end()) {
        SOUL_LOG(logger_, soul::level::info) << "No valid groups in priority queue, all scheduled for deletion:"
                                             << ", queue size=" << priority_queue_.size() << "\n";
        return false;
    }
    current_ = found;
    TickerGroup& group = **current_;
    group.SetAllPriority(true);
    group.StartRound();
    SOUL_LOG(logger_, soul::level::info) << "Running priority group: " << soul::peer_text(group.GetName())
                                         << ", queue size=" << priority_queue_.size() << "\n";
    return true;
}

group_list::iterator TickerControl::next_position() {
    group_list::iterator next = std::next(current_);
    if (next == groups_.end()) {
        next = groups_.begin();
        at_end_callback(name_);
        if (loop_mode_ == "no") PauseTicker();
    }
    return next;
}

void TickerControl::move_to(group_list::iterator next) {
    if (resume_group_ != groups_.end()) {
        // A further superseding group runs first and the interrupted group stays held.
        if (!(next != resume_group_ && (*next)->superseding())) {
            current_ = resume_group_;
            resume_group_ = groups_.end();
            return;
        }
    }
    // An empty override is none (it must not pick a group whose name happens to be empty).
    const group_list::iterator named = next_group_name_.empty() ? groups_.end() : find(next_group_name_);
    current_ = named != groups_.end() ? named : next;
    next_group_name_.clear();
    (*current_)->StartRound();
}

void TickerControl::delete_candidate(boost::shared_ptr<TickerGroup> const& candidate, int depth) {
    const group_list::iterator at = position_of(candidate);
    if (at == groups_.end()) return;
    if (at == current_) {
        SOUL_LOG(logger_, soul::level::trace) << "TickerControl::delete_group_if_flagged - "
                                              << " current group is flagged. Moving cursor.\n";
        // The inner advance moves off the group and deletes it; should it land on it again, the
        // group is still removed here, exactly once.
        if (depth < 2) advance(depth + 1);
        const group_list::iterator still = position_of(candidate);
        if (still != groups_.end()) remove_carousel_group(still);
        return;
    }
    SOUL_LOG(logger_, soul::level::info) << "TickerControl::AdvanceCurrentGroup - erasing "
                                         << soul::peer_text(candidate->GetName()) << "\n";
    remove_carousel_group(at);
}

void TickerControl::remove_carousel_group(group_list::iterator position) {
    const boost::shared_ptr<TickerGroup> group = *position;
    if (resume_group_ == position) resume_group_ = groups_.end();
    if (current_ == position) {
        if (groups_.size() == 1) {
            current_ = groups_.end();
        } else {
            current_ = wrap_next(position);
            (*current_)->StartRound();
        }
    }
    carousel_names_.remove(position);
    groups_.erase(position);
    group->Unsubscribe();
}

void TickerControl::remove_independent_group(group_list::iterator position) {
    const boost::shared_ptr<TickerGroup> group = *position;
    if (independent_current_ == position) independent_current_ = independent_groups_.end();
    independent_names_.remove(position);
    independent_schedule_.remove(*group);
    group->on_first_element(nullptr);
    independent_groups_.erase(position);
    group->Unsubscribe();
}

bool TickerControl::SetNextGroup(std::string const& groupname) {
    SOUL_LOG(logger_, soul::level::output) << "SetNextGroup: " << soul::peer_text(groupname) << "\n";
    if (!HasActiveGroup(groupname)) {
        SOUL_LOG(logger_, soul::level::failure)
            << "SetNextGroup: No group named '" << soul::peer_text(groupname) << "' among the " << groups_.size()
            << " is currently active in the ticker.\n";
        return false;
    }
    Flush();
    next_group_name_ = groupname;
    SOUL_LOG(logger_, soul::level::lifecycle)
        << "SetNextGroup: Overridden next group is now '" << soul::peer_text(groupname) << "'\n";
    if (supplier_) supplier_->refresh_current_section_titles();
    return true;
}

bool TickerControl::AddPriorityGroup(std::string const& group_name) {
    SOUL_LOG(logger_, soul::level::output) << "AddPriorityGroup: " << soul::peer_text(group_name) << "\n";
    if (!HasActiveGroup(group_name)) {
        SOUL_LOG(logger_, soul::level::failure)
            << "AddPriorityGroup: No group named '" << soul::peer_text(group_name) << "' among the " << groups_.size()
            << " is currently active in the ticker.\n";
        return false;
    }
    SOUL_LOG(logger_, soul::level::output) << "AddPriorityGroup: " << soul::peer_text(group_name) << "\n";
    for (std::string const& queued : priority_queue_) {
        if (queued == group_name) {
            SOUL_LOG(logger_, soul::level::info)
                << "AddPriorityGroup: Group exist in priority queue and is ignored: " << soul::peer_text(group_name)
                << " queue size = " << priority_queue_.size() << "\n";
            return false;
        }
    }
    priority_queue_.push_back(group_name);
    SOUL_LOG(logger_, soul::level::output)
        << "AddPriorityGroup: Added group to priority queue: " << soul::peer_text(group_name)
        << " queue size = " << priority_queue_.size() << "\n";
    return true;
}

int TickerControl::GetPriorityQueueSize() {
    return static_cast<int>(priority_queue_.size());
}

void TickerControl::Flush() {
    SOUL_LOG(logger_, soul::level::output) << "Flush\n";
    if (current_ != groups_.end()) (*current_)->MoveToEnd();
    if (supplier_) supplier_->flush();
}

void TickerControl::SetLoopMode(std::string const& mode) {
    if (mode == "yes" || mode == "no") {
        SOUL_LOG(logger_, soul::level::output) << "Setting loop mode to: '" << soul::peer_text(mode) << "'\n";
        loop_mode_ = mode;
    } else {
        SOUL_LOG(logger_, soul::level::output) << "Invalid loop mode: '" << soul::peer_text(mode) << "'\n";
    }
}

void TickerControl::PauseTicker() {
    SOUL_LOG(logger_, soul::level::output) << "Pause ticker\n";
    paused_ = true;
}

void TickerControl::ContinueTicker() {
    SOUL_LOG(logger_, soul::level::output) << "Continue ticker\n";
    paused_ = false;
}

void TickerControl::NotifyEmpty() {
    if (paused_) return;
    at_end_callback(name_);
    empty_callback(name_);
}

std::string TickerControl::GetName() {
    return name_;
}

std::string TickerControl::GetCurrentGroupName() {
    return current_ == groups_.end() ? std::string() : (*current_)->GetName();
}

bool TickerControl::CurrentGroupHasSection() {
    return current_ != groups_.end() && !(*current_)->GetSection().empty();
}

std::list<std::string> TickerControl::GetSectionTitles() {
    std::list<std::string> titles;
    if (groups_.empty()) return titles;
    group_list::iterator start = next_group_name_.empty() ? groups_.end() : find(next_group_name_);
    if (start == groups_.end()) start = current_;
    if (start == groups_.end()) return titles;

    // Back from the start to a titled group, stopping at the current group.
    group_list::iterator titled = start;
    for (std::size_t steps = 0; titled->get()->GetSection().empty();) {
        titled = wrap_previous(titled);
        if (titled == current_ || ++steps >= groups_.size()) break;
    }
    if ((*titled)->GetSection().empty()) return titles;

    // The titled group before it (itself after a full circle) opens the list.
    group_list::iterator walk = wrap_previous(titled);
    while ((*walk)->GetSection().empty()) walk = wrap_previous(walk);
    while (titles.size() < 16) {
        std::string title = (*walk)->GetSection();
        if (!title.empty()) titles.push_back(title);
        walk = wrap_next(walk);
    }
    return titles;
}

void TickerControl::SetDesigns(text_map const& designs) {
    tables_.designs = designs;
}

void TickerControl::SetIcons(text_map const& icon_designs, text_map const& icon_commands) {
    tables_.icon_designs = icon_designs;
    tables_.icon_commands = icon_commands;
}
