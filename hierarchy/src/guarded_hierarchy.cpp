/*
 * Wraps a path store so that every get, put, size and bytes call runs under one mutex, letting
 * several threads share the store.
 */
#include "hierarchy/guarded_hierarchy.hpp"

std::string guarded_hierarchy::get(const std::string& path) const {
    boost::mutex::scoped_lock lock(mutex_);
    return store_.get(path);
}

bool guarded_hierarchy::put(const std::string& path, const std::string& value) {
    boost::mutex::scoped_lock lock(mutex_);
    return store_.put(path, value);
}

std::size_t guarded_hierarchy::size() const {
    boost::mutex::scoped_lock lock(mutex_);
    return store_.size();
}

std::size_t guarded_hierarchy::bytes() const {
    boost::mutex::scoped_lock lock(mutex_);
    return store_.bytes();
}
