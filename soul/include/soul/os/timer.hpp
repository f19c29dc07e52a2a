// soul::timer: a high-resolution clock that reads like the wall clock. Its fine steps come from
// the performance counter, pinned so that every reading lies between the wall clock and the wall
// clock plus one measured wall-clock tick. Any thread may read it; one lock guards its offset.
#pragma once

#include <cstdint>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/os/xtime.hpp"

namespace soul {

// The clocks a timer reads. The timer's default constructor uses the system's (boost::xtime_get,
// QueryPerformanceCounter and QueryPerformanceFrequency, Sleep); tests hand in their own.
class timer_clock {
public:
    virtual ~timer_clock();
    virtual boost::xtime wall_time() = 0;
    virtual std::int64_t performance_counter() = 0;
    virtual std::int64_t performance_frequency() = 0;
    virtual void sleep(DWORD milliseconds) = 0;
};

class timer : private boost::noncopyable {
public:
    // Calibrates against the system clocks; takes about ten wall-clock ticks.
    timer();
    // Calibrates against the given clocks, which the timer then reads for its whole life.
    // std::invalid_argument for a null clock or a frequency that is not positive.
    explicit timer(boost::shared_ptr<timer_clock> clock);
    ~timer();

    // One reading: at or after the wall clock and at most the tolerance ahead of it.
    boost::xtime now();

    // How often a reading found the clock more than a second behind, or a second or more ahead
    // of, the wall clock and moved it back into line.
    int corrections() const;

    // How far a reading may run ahead of the wall clock: one measured wall-clock tick.
    boost::xtime tolerance() const { return tolerance_; }

private:
    void calibrate();
    boost::xtime measure_tick();
    boost::xtime counter_time(std::int64_t count) const;

    boost::shared_ptr<timer_clock> clock_;
    std::int64_t frequency_;
    boost::xtime offset_;  // wall-clock time at which the counter read 0
    boost::xtime tolerance_;
    int corrections_;
    mutable CRITICAL_SECTION lock_;  // guards offset_ and corrections_
};

}  // namespace soul
