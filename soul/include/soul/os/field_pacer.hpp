// Paces a loop at a number of fields a second, as a renderer's video output does: each field
// waits until its time has come, counted from the first one, so slow fields do not make the
// pace drift. A caller that falls behind by more than a field goes on at once and counts anew
// from there, without running the missed fields in a burst. Owned and used by one thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace soul {

class field_pacer {
public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;

    // The clock and the sleep are the real ones unless a test gives its own.
    explicit field_pacer(
        double fields_per_second, std::function<time_point()> now = clock::now,
        std::function<void(time_point)> sleep_until = [](time_point t) { std::this_thread::sleep_until(t); })
        : period_(std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fields_per_second))),
          now_(std::move(now)),
          sleep_until_(std::move(sleep_until)) {}

    // Returns when the next field is due; the first field is due at once.
    void next_field() {
        const time_point now = now_();
        if (!started_ || now > due_ + period_) due_ = now;
        started_ = true;
        if (now < due_) sleep_until_(due_);
        due_ += period_;
    }

    clock::duration period() const { return period_; }

private:
    clock::duration period_;
    std::function<time_point()> now_;
    std::function<void(time_point)> sleep_until_;
    bool started_ = false;
    time_point due_{};
};

}  // namespace soul
