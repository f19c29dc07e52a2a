/*
 * Turns each log record into one line of local clock time, labels and text, writes it to the
 * stream given at construction and flushes after every record, so the flush record only flushes.
 */
#include "standard_output_log_target.hpp"

#include <time.h>

#include <string>

standard_output_log_target::standard_output_log_target(std::FILE* output) : output_(output) {}

std::string standard_output_log_target::line_of(soul::log_message const& message) {
    const time_t seconds = static_cast<time_t>(message.time.sec);
    struct tm local;
    // Kept as printed when localtime_r cannot convert the seconds.
    char clock_text[32] = "--:--:--.---";
    if (localtime_r(&seconds, &local) != nullptr) {
        // Whole milliseconds of the record's nanoseconds; for example, 123456789 ns gives 123.
        const long milliseconds = static_cast<long>(message.time.nsec / 1000000) % 1000;
        std::snprintf(clock_text, sizeof clock_text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                      milliseconds);
    }
    return std::string(clock_text) + " [" + message.labels + "] " + message.text;
}

void standard_output_log_target::write_message(soul::log_message& message) {
    if (!message.flush) {
        const std::string line = line_of(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), output_);
    }
    std::fflush(output_);
}
