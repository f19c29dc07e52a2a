/*
 * Keeps the shared byte budget of all TCP connections. Connections enter at construction, report
 * through hold and leave at destruction, all under one mutex. Each enter or hold calls
 * keep_within_bound_locked, which either only widens the lock-free report step or settles every
 * counted connection's live figure. With a drop call, it then picks the largest reported
 * connections until the total fits the limit. set_limit settles at once.
 */
#include "connection_budget.hpp"

#include <algorithm>

#include "soul/net/tcp_connection_base.hpp"

namespace soul {

// Counting starts empty, with the largest report step, until the first connection enters.
connection_budget::connection_budget()
    : total_(0),
      counted_(0),
      limit_(tcp_connection_base::default_max_held_bytes_all_connections),
      step_(max_report_step) {}

connection_budget& connection_budget::instance() {
    static connection_budget budget;
    return budget;
}

void connection_budget::enter(tcp_connection_base& connection, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Creates the entry when the connection is new; enter passes no drop call, so entering can
    // narrow the step but never picks a connection.
    entry& added = entries_[&connection];
    added.bytes = bytes;
    connection.held_known_.store(bytes);
    total_ += bytes;
    ++counted_;
    keep_within_bound_locked(nullptr);
}

void connection_budget::hold(tcp_connection_base& connection, std::size_t bytes, drop_call const& drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(&connection);
    // A connection that reports without having entered starts counting here.
    if (found == entries_.end()) {
        found = entries_.emplace(&connection, entry()).first;
        ++counted_;
    }
    entry& held = found->second;
    // The weak owner is stored at the first report only; from then on the entry can be picked.
    if (!held.reported) {
        held.owner = connection.weak_from_this();
        held.reported = true;
    }
    // A dropped entry's bytes stay out of the total, so they are recorded but trigger no check.
    if (!held.dropped) total_ = total_ - held.bytes + bytes;
    held.bytes = bytes;
    connection.held_known_.store(bytes);
    if (!held.dropped) keep_within_bound_locked(&drop);
}

void connection_budget::keep_within_bound_locked(drop_call const* drop) {
    const std::size_t bound = limit_;
    const std::size_t step = step_.load();
    const std::size_t room = total_ < bound ? bound - total_ : 0;
    // Fast path, for example: bound 1,000,000, total 600,000 and 4 counted give room 400,000, or
    // 100,000 each. A step of 65536 fits, and the fitting step, min(65536, 400000/4/2) = 50000,
    // does not raise it.
    if (total_ <= bound && (counted_ == 0 || step <= room / counted_)) {
        // What the connections keep to themselves still fits: the step may grow with the room.
        const std::size_t fitting = fitting_step_locked();
        if (fitting > step) step_.store(fitting);
        return;
    }
    // The counts may be stale by up to a step per connection, so live figures are read before
    // deciding to drop anything.
    settle_locked();
    if (drop != nullptr && total_ > bound) {
        // Past the bound: one pass collects the connections that still count and can be
        // reached, biggest first (in the order met among equals), and they are dropped until
        // the rest fits.
        std::vector<entry_map::iterator> biggest_first;
        for (auto candidate = entries_.begin(); candidate != entries_.end(); ++candidate)
            if (!candidate->second.dropped && candidate->second.reported) biggest_first.push_back(candidate);
        std::stable_sort(biggest_first.begin(), biggest_first.end(),
                         [](auto const& a, auto const& b) { return a->second.bytes > b->second.bytes; });
        for (auto const& picked : biggest_first) {
            if (total_ <= bound) break;
            picked->second.dropped = true;
            total_ -= picked->second.bytes;
            --counted_;
            (*drop)(*picked->first, picked->second.owner, picked->second.bytes);
        }
    }
    // After settling, the step shrinks or grows to match the room now left.
    step_.store(fitting_step_locked());
}

void connection_budget::settle_locked() {
    // No connection may keep a change to itself while the budget reads: one that publishes
    // after its read here sees this step and reports.
    step_.store(0);
    total_ = 0;
    for (auto& counted : entries_) {
        entry& held = counted.second;
        if (held.dropped) continue;
        held.bytes = counted.first->held_now_.load();
        counted.first->held_known_.store(held.bytes);
        total_ += held.bytes;
    }
}

std::size_t connection_budget::fitting_step_locked() const {
    const std::size_t bound = limit_;
    // Example: bound 1,000,000, total 900,000 and 5 counted give 100000/5/2 = 10000 bytes per
    // step.
    if (total_ >= bound) return 0;
    if (counted_ == 0) return max_report_step;
    return std::min(max_report_step, (bound - total_) / counted_ / 2);
}

void connection_budget::leave(tcp_connection_base& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(&connection);
    // A connection that never entered has nothing to remove.
    if (found == entries_.end()) return;
    // A dropped entry was already taken out of total_ and counted_ when it was picked.
    if (!found->second.dropped) {
        total_ -= found->second.bytes;
        --counted_;
    }
    entries_.erase(found);
}

void connection_budget::set_limit(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = bytes;
    // Settling first means the new bound is measured against what connections hold now, not
    // against stale reports.
    settle_locked();
    step_.store(fitting_step_locked());
}

std::size_t connection_budget::total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

}  // namespace soul
