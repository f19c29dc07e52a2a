/*
 * Measures wall-clock time from construction; an enabled scoped_time_check that leaves its scope
 * past its limit writes two failure-level lines to the calling thread's current logger.
 * duration_text gives a time in the coarsest unit whose value is at least 5.
 */
#include "soul/log/scoped_time_check.hpp"

#include <time.h>

#include <cstdint>
#include <ostream>

#include "soul/log/logger_context.hpp"

namespace soul {

scoped_time_check_base::scoped_time_check_base() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    start_seconds_ = now.tv_sec;
    start_nanoseconds_ = now.tv_nsec;
}

int scoped_time_check_base::elapsed_microseconds() const {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Each nanosecond part is cut to whole microseconds before the subtraction.
    const long long microseconds =
        (now.tv_sec - start_seconds_) * 1000000LL + now.tv_nsec / 1000 - start_nanoseconds_ / 1000;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(microseconds));
}

scoped_time_check::scoped_time_check(int limit_ms, const char* check_label)
    : label_(check_label), limit_microseconds_(limit_ms * 1000), enabled_(true) {}

scoped_time_check::~scoped_time_check() {
    if (!enabled_) return;
    const int elapsed = elapsed_microseconds();
    if (elapsed <= limit_microseconds_) return;
    try {
        boost::shared_ptr<logger_base> logger = get_logger_context();
        // No text is built when the context logger does not accept failure level.
        if (!soul::logs(logger, soul::level::failure)) return;
        logger->stream(soul::level::failure)
            << "Performance warning: " << duration_text(elapsed / 1e6) << " elapsed during " << label_ << ".\n";
        logger->stream(soul::level::failure)
            << "Expected less than " << duration_text(limit_microseconds_ / 1e6) << ".\n";
    } catch (...) {
        // A warning must not end the program from a destructor.
    }
}

std::string duration_text(double seconds) {
    if (seconds < 0) return "neg";
    struct unit {
        double scale;
        const char* name;
    };
    static const unit units[] = {{1.0, "s"}, {1e3, "ms"}, {1e6, "us"}, {1e9, "ns"}};
    // For 0.0042 s, both 0.0042 s and 4.2 ms are under 5, so the result is 4200us; 2.5 s gives
    // 2500ms.
    for (const unit& u : units) {
        // Rounded at the ninth digit, so 1.1 s reads as 1100 ms and not 1099 ms.
        const double scaled = seconds * u.scale;
        if (scaled >= 5) return std::to_string(static_cast<long long>(scaled + 1e-9 * scaled)) + u.name;
    }
    // Under 5 ns, zero included, the value falls through to picoseconds.
    return std::to_string(static_cast<long long>(seconds * 1e12 + 1e-9 * seconds * 1e12)) + "ps";
}

}  // namespace soul
