// Lets a test program hold as many descriptors as its hard limit allows, for the time of a test:
// its clients outnumber the default soft limit. Programs started meanwhile inherit the room. One
// thread.
#pragma once

#include <sys/resource.h>

#include <boost/test/unit_test.hpp>

class descriptor_room {
public:
    descriptor_room() {
        BOOST_REQUIRE_EQUAL(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit wide = saved_;
        wide.rlim_cur = wide.rlim_max;
        BOOST_REQUIRE_EQUAL(::setrlimit(RLIMIT_NOFILE, &wide), 0);
    }
    ~descriptor_room() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    descriptor_room(descriptor_room const&) = delete;
    descriptor_room& operator=(descriptor_room const&) = delete;

    bool allows(rlim_t count) const {
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        return now.rlim_cur == RLIM_INFINITY || now.rlim_cur >= count;
    }

private:
    rlimit saved_{};
};
