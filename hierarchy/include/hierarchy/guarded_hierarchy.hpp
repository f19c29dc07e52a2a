// guarded_hierarchy: a path store shared between threads: a hierarchy together with the lock
// that guards it, taken inside each call, so no user ever holds the tree. The receiver owns one
// and its receive thread writes it; any thread may read it.
#pragma once

#include <cstddef>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>

#include "hierarchy/hierarchy.hpp"

class guarded_hierarchy : private boost::noncopyable {
public:
    // The value at the path, copied out under the lock; "" when unknown or empty.
    std::string get(const std::string& path) const;
    // hierarchy::put under the lock: the lock is held for this one store operation.
    bool put(const std::string& path, const std::string& value);
    // The paths and the bytes stored (hierarchy::size, hierarchy::bytes), each under the lock.
    std::size_t size() const;
    std::size_t bytes() const;

    // The lock each call takes for its one operation. Not recursive: a thread that holds it
    // must not call the store; holding it keeps every other thread from reading and storing.
    boost::mutex& lock() const { return mutex_; }

private:
    mutable boost::mutex mutex_;
    hierarchy store_;  // guarded by mutex_
};
