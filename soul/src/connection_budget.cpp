#include "connection_budget.hpp"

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
    entry& held = entries_[&connection];
    if (held.owner.expired()) held.owner = connection.weak_from_this();
    if (!held.dropped) total_ = total_ - held.bytes + bytes;
    held.bytes = bytes;
    const std::size_t bound = limit_;
    while (total_ > bound) {
        auto biggest = entries_.end();
        for (auto candidate = entries_.begin(); candidate != entries_.end(); ++candidate)
            if (!candidate->second.dropped &&
                (biggest == entries_.end() || candidate->second.bytes > biggest->second.bytes))
                biggest = candidate;
        if (biggest == entries_.end()) break;
        biggest->second.dropped = true;
        total_ -= biggest->second.bytes;
        drop(*biggest->first, biggest->second.owner, biggest->second.bytes);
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
