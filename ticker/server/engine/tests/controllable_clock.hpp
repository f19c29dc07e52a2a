// The groups' clock under a test's control: while it lives, group_clock reads its time (whole
// seconds since 1970, starting beyond the 32-bit range), which moves only when the test says so.
// One test thread only.
#pragma once

#include <cstdint>

#include "engine/group_clock.hpp"

class controllable_clock {
public:
    explicit controllable_clock(std::int64_t start = 5000000000LL) : now_(start) {
        group_clock::set_source([this] { return now_; });
    }
    ~controllable_clock() { group_clock::set_source(group_clock::source()); }

    controllable_clock(controllable_clock const&) = delete;
    controllable_clock& operator=(controllable_clock const&) = delete;

    std::int64_t now() const { return now_; }
    void advance(std::int64_t seconds) { now_ += seconds; }
    void set(std::int64_t seconds) { now_ = seconds; }

private:
    std::int64_t now_;
};
