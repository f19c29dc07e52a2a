// soul::scoped_time_check: warns through the thread's logger context when the scope it guards
// took longer than its limit, as "Performance warning: ..." at level 20. Used on one thread.
#pragma once

#include <string>

namespace soul {

// Records the start time (system clock, seconds and nanoseconds since 1970).
class scoped_time_check_base {
public:
    scoped_time_check_base();
    virtual ~scoped_time_check_base() = default;

protected:
    // Microseconds since the start, as a signed 32-bit number (negative when the clock was set
    // back).
    int elapsed_microseconds() const;

private:
    long long start_seconds_;
    long start_nanoseconds_;
};

class scoped_time_check : public scoped_time_check_base {
public:
    scoped_time_check(int limit_ms, const char* label);
    // Warns when enabled and more than the limit has passed.
    ~scoped_time_check() override;

    // No warning at the end of the scope, whatever time it took.
    void disable() { enabled_ = false; }

private:
    const char* label_;
    int limit_microseconds_;
    bool enabled_;
};

// A time in seconds as text: "neg" when negative; else the whole number of the first unit in
// which it is at least 5 (s, ms, us, ns), or ps, written with the unit ("1100ms", "7s").
std::string duration_text(double seconds);

}  // namespace soul
