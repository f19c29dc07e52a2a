#include "connection_budget.hpp"

#include "soul/tcp_connection_base.hpp"

namespace soul {

connection_budget::connection_budget()
    : total_(0), limit_(tcp_connection_base::default_max_held_bytes_all_connections) {}

connection_budget& connection_budget::instance() {
    static connection_budget budget;
    return budget;
}

connection_budget::drops connection_budget::hold(tcp_connection_base& connection, std::size_t bytes) {
    drops chosen;
    std::lock_guard<std::mutex> lock(mutex_);
    entry& held = entries_[&connection];
    if (held.owner.expired()) held.owner = connection.weak_from_this();
    if (!held.dropped) total_ = total_ - held.bytes + bytes;
    held.bytes = bytes;
    const std::size_t bound = limit_;
    while (total_ > bound) {
        entry* biggest = nullptr;
        for (auto& candidate : entries_)
            if (!candidate.second.dropped && (biggest == nullptr || candidate.second.bytes > biggest->bytes))
                biggest = &candidate.second;
        if (biggest == nullptr) break;
        biggest->dropped = true;
        total_ -= biggest->bytes;
        // One that is being destroyed leaves by itself.
        if (boost::shared_ptr<tcp_connection_base> alive = biggest->owner.lock())
            chosen.emplace_back(alive, biggest->bytes);
    }
    return chosen;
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
