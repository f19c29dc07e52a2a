/*
 * Keeps a mutex-guarded list of weak references to line loggers. `add` returns the entry's place,
 * so that `remove` erases just that entry, and `live` returns a snapshot of the loggers that are
 * still alive.
 */
#include "soul/log/sublogger_list.hpp"

namespace soul {

sublogger_list::place sublogger_list::add(boost::weak_ptr<line_logger> const& sublogger) {
    boost::mutex::scoped_lock lock(mutex_);
    return entries_.insert(entries_.end(), sublogger);
}

void sublogger_list::remove(place entry) {
    boost::mutex::scoped_lock lock(mutex_);
    entries_.erase(entry);
}

std::vector<boost::shared_ptr<line_logger>> sublogger_list::live() const {
    std::vector<boost::shared_ptr<line_logger>> alive;
    boost::mutex::scoped_lock lock(mutex_);
    alive.reserve(entries_.size());
    // Expired entries are skipped but stay in the list; only `remove` erases them.
    for (boost::weak_ptr<line_logger> const& entry : entries_)
        if (boost::shared_ptr<line_logger> sublogger = entry.lock()) alive.push_back(std::move(sublogger));
    return alive;
}

std::size_t sublogger_list::size() const {
    boost::mutex::scoped_lock lock(mutex_);
    return entries_.size();
}

}  // namespace soul
