/*
 * Sums the bytes TCP connections report holding into one process-wide total, kept per connection
 * address under one mutex. Each report replaces that connection's earlier figure, and a report
 * that lifts the total past the limit marks connections dropped, biggest first, calling back for
 * each until the total fits.
 */
#include "connection_budget.hpp"

#include <algorithm>

#include "soul/tcp_connection_base.hpp"

namespace soul {

connection_budget::connection_budget()
    : total_(0), limit_(tcp_connection_base::default_max_held_bytes_all_connections) {}

connection_budget& connection_budget::instance() {
    static connection_budget budget;
    return budget;
}

void connection_budget::hold(tcp_connection_base& connection, std::size_t bytes, drop_call const& drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A first report makes a zero entry, so the total simply gains its bytes.
    entry& held = entries_[&connection];
    if (held.owner.expired()) held.owner = connection.weak_from_this();
    // A dropped entry goes on recording its bytes but no longer moves the total.
    if (!held.dropped) total_ = total_ - held.bytes + bytes;
    held.bytes = bytes;
    // Read once, since set_limit may change it from another thread mid-call.
    const std::size_t bound = limit_;
    if (total_ <= bound) return;
    // Past the bound: one pass collects the connections that still count, biggest first (in
    // the order met among equals), and they are dropped until the rest fits.
    std::vector<std::unordered_map<tcp_connection_base*, entry>::iterator> biggest_first;
    for (auto candidate = entries_.begin(); candidate != entries_.end(); ++candidate)
        if (!candidate->second.dropped) biggest_first.push_back(candidate);
    std::stable_sort(biggest_first.begin(), biggest_first.end(),
                     [](auto const& a, auto const& b) { return a->second.bytes > b->second.bytes; });
    // Example: limit 100, entries of 60, 30 and 20 (total 110): only the 60 is dropped, leaving
    // 50.
    for (auto const& picked : biggest_first) {
        if (total_ <= bound) break;
        picked->second.dropped = true;
        total_ -= picked->second.bytes;
        drop(*picked->first, picked->second.owner, picked->second.bytes);
    }
}

void connection_budget::leave(tcp_connection_base& connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(&connection);
    if (found == entries_.end()) return;
    if (!found->second.dropped) total_ -= found->second.bytes;
    entries_.erase(found);
}

std::size_t connection_budget::total() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

}  // namespace soul
