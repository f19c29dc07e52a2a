// hierarchy_cache: a handle on the process's one receiver. The first handle builds it (binding
// UDP port 21190 and starting the receive thread), later handles share it, and the last one to
// go destroys it; the next handle then starts afresh with an empty store. Handles may be built,
// copied and destroyed on any thread (one process-wide lock orders them); get() may run on any
// thread and copies the value out of the receiver's store under the receiver's mutex.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

class receiver;

class hierarchy_cache {
public:
    // Shares the live receiver or builds one; a failure to build (soul::net::bind_failed when
    // the port is taken) leaves the constructor and no receiver behind.
    hierarchy_cache();
    ~hierarchy_cache();
    hierarchy_cache(const hierarchy_cache& other);
    hierarchy_cache& operator=(const hierarchy_cache& other);

    // The value at the path in the receiver's store; "" when unknown or empty.
    std::string get(const std::string& path);

private:
    boost::shared_ptr<receiver> receiver_ref_;
};
