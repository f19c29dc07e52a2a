// Helpers for the event loop tests: a logger that keeps every line by level, stepping a loop
// until something has happened, and connected loopback sockets on ports the system chooses.
// Used on the test's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "soul/asyncore.hpp"
#include "soul/logger_base.hpp"
#include "support/loopback.h"  // the loopback sockets

namespace loop_test {

// Accepts every level and keeps what each level was given.
class recording_logger : public soul::logger_base {
public:
    bool should_log(log_level) const override { return true; }
    std::ostream& stream(log_level level) override { return written[level]; }
    std::string text(int level) const {
        auto found = written.find(level);
        return found == written.end() ? std::string() : found->second.str();
    }
    // How often the text occurs in the lines of the level.
    int count(int level, std::string const& line) const {
        std::string all = text(level);
        int found = 0;
        for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++found;
        return found;
    }
    std::map<int, std::ostringstream> written;
};

// Steps the loop (100 ms waits) until done() holds; false when it did not within the time.
inline bool step_until(soul::asyncore& loop, std::function<bool()> const& done, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.process(100);
    }
    return true;
}

}  // namespace loop_test
