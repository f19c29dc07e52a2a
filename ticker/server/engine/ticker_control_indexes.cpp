/*
 * Keeps the lookups for a ticker's group lists. group_name_index maps names to list positions in a
 * multimap, so a marked group and an active one may share a name. due_schedule files each
 * independent group in one of three maps: waiting by (second, order), ready by order, or parked.
 * slots_ records which map holds each group so that removal can find it. refile and unpark keep a
 * group's order key, so list order survives every move.
 */
#include "engine/ticker_control_indexes.hpp"

void group_name_index::add(group_list::iterator position) {
    entries_.emplace((*position)->GetName(), position);
}

// Reads the name through the position, so it must run before the group leaves its list; it erases
// only the entry for that exact position.
void group_name_index::remove(group_list::iterator position) {
    const auto range = entries_.equal_range((*position)->GetName());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == position) {
            entries_.erase(it);
            return;
        }
    }
}

group_list::iterator group_name_index::find(std::string const& name, group_list::iterator none) const {
    const auto range = entries_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        if (!(*it->second)->marked_for_deletion()) return it->second;
    }
    return none;
}

group_list::iterator group_name_index::position_of(TickerGroup const& group, group_list::iterator none) const {
    const auto range = entries_.equal_range(group.GetName());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->get() == &group) return it->second;
    }
    return none;
}

// Pre-decrement makes the first key -1, the next -2, and so on, matching push_front.
void due_schedule::add_front(group_list::iterator position) {
    file(position, --front_order_);
}

// Keying waiting groups by (second, order) puts groups due in the same second in list order;
// parked groups get second 0.
void due_schedule::file(group_list::iterator position, std::int64_t order) {
    if ((*position)->without_elements()) {
        slots_[position->get()] = slot{order, 0, state::parked};
        parked_.emplace(position->get(), position);
        return;
    }
    const std::int64_t second = (*position)->next_due_second();
    slots_[position->get()] = slot{order, second, state::waiting};
    waiting_.emplace(std::make_pair(second, order), position);
}

void due_schedule::remove(TickerGroup const& group) {
    const auto found = slots_.find(&group);
    if (found == slots_.end()) return;
    const slot filed = found->second;
    if (filed.where == state::ready)
        ready_.erase(filed.order);
    else if (filed.where == state::parked)
        parked_.erase(&group);
    else
        waiting_.erase(std::make_pair(filed.second, filed.order));
    // refile depends on this erasure; filing first would leave the old waiting_ key behind while
    // slots_ is overwritten.
    slots_.erase(found);
}

void due_schedule::clear() {
    slots_.clear();
    waiting_.clear();
    ready_.clear();
    parked_.clear();
}

void due_schedule::unpark(TickerGroup const& group) {
    const auto found = parked_.find(&group);
    if (found == parked_.end()) return;
    refile(found->second);
}

void due_schedule::refile(group_list::iterator position) {
    const auto found = slots_.find(position->get());
    if (found == slots_.end()) return;
    const std::int64_t order = found->second.order;
    remove(**position);
    file(position, order);
}

// waiting_ is sorted by second first, so the loop stops at the first future second. Given waiting
// (5,-2), (5,-1) and (9,-3) with now 5, ready gains -2 and -1 while (9,-3) stays.
void due_schedule::release(std::int64_t now) {
    while (!waiting_.empty() && waiting_.begin()->first.first <= now) {
        const std::int64_t order = waiting_.begin()->first.second;
        const group_list::iterator position = waiting_.begin()->second;
        waiting_.erase(waiting_.begin());
        slots_[position->get()].where = state::ready;
        ready_.emplace(order, position);
    }
}

// upper_bound is strictly greater, so a walk starts with before_all. With ready {-3,-1}:
// before_all yields -3, then -3 yields -1, then -1 yields none. Nothing is removed here.
group_list::iterator due_schedule::next_ready(std::int64_t& order, group_list::iterator none) const {
    const auto next = ready_.upper_bound(order);
    if (next == ready_.end()) return none;
    order = next->first;
    return next->second;
}
