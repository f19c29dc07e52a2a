/*
 * Allows one written line per interval, counts the reports held back meanwhile and hands out that
 * count once the interval has passed, through report() or due().
 */
#include "soul/log/report_limiter.hpp"

#include <utility>

namespace soul {

report_limiter::report_limiter(clock::duration interval, clock_function now)
    : interval_(interval), now_(std::move(now)) {}

report_limiter::verdict report_limiter::report() {
    const clock::time_point now = now_();
    const bool interval_passed = !wrote_ || now - last_line_ >= interval_;
    if (held_back_ == 0 && interval_passed) {
        wrote_ = true;
        last_line_ = now;
        return verdict{true, 0};
    }
    // With a 10 s interval: a report at 0 writes, one at 3 is held, and one at 12 returns {false,
    // 2} and starts the interval again from 12.
    ++held_back_;
    if (!interval_passed) return verdict{false, 0};
    last_line_ = now;
    return verdict{false, take_held_back()};
}

std::uint64_t report_limiter::due() {
    if (held_back_ == 0) return 0;
    const clock::time_point now = now_();
    if (now - last_line_ < interval_) return 0;
    last_line_ = now;
    return take_held_back();
}

std::uint64_t report_limiter::take_held_back() {
    const std::uint64_t count = held_back_;
    held_back_ = 0;
    return count;
}

}  // namespace soul
