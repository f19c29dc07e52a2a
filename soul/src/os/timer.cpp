/*
 * Gives a high-resolution time of day as the performance counter plus an offset that ties it to
 * the wall clock. Construction calibrates: it measures the wall clock's step size to set a
 * tolerance and derives the first offset. Each reading is then checked against the wall clock and
 * the offset is moved when the counter falls behind or runs ahead by more than the tolerance.
 * lock_ guards offset_ and corrections_, and the clock is an injected object so its sources can be
 * replaced.
 */
#include "soul/os/timer.hpp"

#include <iterator>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// A reading is retried while the wall clock ticks during it, but only this often: with a
// wall clock in microsecond steps, a slow machine could otherwise retry without end.
constexpr int reading_attempts = 5;

// Ten wall-clock steps are measured at calibration, and their median becomes the tolerance.
constexpr int calibration_ticks = 10;

// The clock used by the default constructor, reading the system wall clock, the performance
// counter and Sleep.
class system_timer_clock : public soul::timer_clock {
public:
    boost::xtime wall_time() override { return soul::xtime_now(); }

    std::int64_t performance_counter() override {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return count.QuadPart;
    }

    std::int64_t performance_frequency() override {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }

    void sleep(DWORD milliseconds) override { Sleep(milliseconds); }
};

// Exact equality of both parts, used to see whether the wall clock stepped between two reads.
bool same_time(boost::xtime const& a, boost::xtime const& b) {
    return a.sec == b.sec && a.nsec == b.nsec;
}

// Orders the tick set; equal tick lengths collapse into one entry, so the median is taken over
// distinct lengths.
struct earlier {
    bool operator()(boost::xtime const& a, boost::xtime const& b) const { return soul::xtime_less(a, b); }
};

// Holds the lock of a timer for one scope.
class critical_section_guard {
public:
    explicit critical_section_guard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~critical_section_guard() { LeaveCriticalSection(&section_); }
    critical_section_guard(const critical_section_guard&) = delete;
    critical_section_guard& operator=(const critical_section_guard&) = delete;

private:
    CRITICAL_SECTION& section_;
};

}  // namespace

namespace soul {

timer_clock::~timer_clock() = default;

timer::timer() : timer(boost::shared_ptr<timer_clock>(new system_timer_clock)) {}

// The clock is checked before use; the lock exists before calibrate runs.
timer::timer(boost::shared_ptr<timer_clock> clock)
    : clock_(std::move(clock)), frequency_(0), offset_(), tolerance_(), corrections_(0) {
    if (!clock_) throw std::invalid_argument("timer: no clock given");
    InitializeCriticalSection(&lock_);
    try {
        calibrate();
    } catch (...) {
        DeleteCriticalSection(&lock_);
        throw;
    }
}

timer::~timer() {
    DeleteCriticalSection(&lock_);
}

// Waits in 1 ms sleeps until the wall clock shows a new value and returns the distance from the
// first read; this loop has no bound of its own.
boost::xtime timer::measure_tick() {
    const boost::xtime a = clock_->wall_time();
    boost::xtime b = clock_->wall_time();
    while (same_time(a, b)) {
        clock_->sleep(1);
        b = clock_->wall_time();
    }
    return xtime_subtract(b, a);
}

void timer::calibrate() {
    std::set<boost::xtime, earlier> ticks;
    for (int i = 0; i < calibration_ticks; ++i) ticks.insert(measure_tick());
    // The middle element of the sorted distinct lengths: ten distinct values give index 5, three
    // give index 1.
    tolerance_ = *std::next(ticks.begin(), static_cast<std::ptrdiff_t>(ticks.size() / 2));

    frequency_ = clock_->performance_frequency();
    // Checked before counter_time divides by it.
    if (frequency_ <= 0) throw std::invalid_argument("timer: the performance counter frequency is not positive");
    const boost::xtime counted = counter_time(clock_->performance_counter());
    // Chosen so that offset_ plus the counter time equals the wall clock at this moment.
    offset_ = xtime_subtract(clock_->wall_time(), counted);
}

boost::xtime timer::counter_time(std::int64_t count) const {
    boost::xtime time;
    // Whole seconds and the remainder are split first, because count times 10^9 could overflow.
    // With frequency 10,000,000 and count 25,000,000 this gives 2 s and 5,000,000 * 10^9 / 10^7 =
    // 500,000,000 ns.
    time.sec = count / frequency_;
    time.nsec = (count % frequency_) * nanoseconds_per_second / frequency_;
    return time;
}

boost::xtime timer::now() {
    boost::xtime wall;
    boost::xtime counted;
    boost::xtime reading;
    // The counter is read between two wall readings and kept only when both are equal, so wall and
    // counted belong together; the last attempt is kept regardless.
    for (int attempt = 1;; ++attempt) {
        wall = clock_->wall_time();
        {
            critical_section_guard guard(lock_);
            counted = counter_time(clock_->performance_counter());
            reading = xtime_add(offset_, counted);
        }
        if (attempt == reading_attempts || same_time(clock_->wall_time(), wall)) break;
    }

    // With normalized nanoseconds a negative sec means reading is behind wall. A sec of -2 or
    // lower means behind by more than one second: -1.5 s is sec -2 with nsec 500,000,000.
    const boost::xtime ahead = xtime_subtract(reading, wall);
    if (ahead.sec < 0) {
        critical_section_guard guard(lock_);
        if (ahead.sec <= -2) ++corrections_;
        // Behind the wall clock, the offset snaps so the counter matches the wall clock and the
        // wall time is returned.
        offset_ = xtime_subtract(wall, counted);
        return wall;
    }
    // Ahead by no more than the tolerance: the counter reading stands unchanged.
    if (!xtime_less(tolerance_, ahead)) return reading;

    critical_section_guard guard(lock_);
    // Only a lead of at least one whole second is counted as a correction.
    if (ahead.sec > 0) ++corrections_;
    // A larger lead is pulled back to wall plus tolerance rather than to wall, so later readings
    // stay within the same tolerance.
    offset_ = xtime_add(xtime_subtract(wall, counted), tolerance_);
    return xtime_add(wall, tolerance_);
}

int timer::corrections() const {
    critical_section_guard guard(lock_);
    return corrections_;
}

}  // namespace soul
