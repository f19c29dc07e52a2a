#include "hierarchy/hierarchy_cache.hpp"

#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include "hierarchy/receiver.hpp"

namespace {

// The process's receiver while any handle holds it. The lock is held while a receiver is built
// and while the last share of one is dropped, so a new receiver is never built while the old
// one still holds the port.
boost::mutex shared_receiver_mutex;
boost::weak_ptr<receiver> shared_receiver;

}  // namespace

hierarchy_cache::hierarchy_cache() {
    boost::mutex::scoped_lock lock(shared_receiver_mutex);
    receiver_ref_ = shared_receiver.lock();
    if (!receiver_ref_) {
        receiver_ref_.reset(new receiver);
        shared_receiver = receiver_ref_;
    }
}

hierarchy_cache::~hierarchy_cache() {
    boost::mutex::scoped_lock lock(shared_receiver_mutex);
    receiver_ref_.reset();
}

hierarchy_cache::hierarchy_cache(const hierarchy_cache& other) {
    boost::mutex::scoped_lock lock(shared_receiver_mutex);
    receiver_ref_ = other.receiver_ref_;
}

hierarchy_cache& hierarchy_cache::operator=(const hierarchy_cache& other) {
    boost::mutex::scoped_lock lock(shared_receiver_mutex);
    receiver_ref_ = other.receiver_ref_;
    return *this;
}

std::string hierarchy_cache::get(const std::string& path) {
    boost::mutex::scoped_lock lock(receiver_ref_->mutex);
    return receiver_ref_->cache.get(path);
}
