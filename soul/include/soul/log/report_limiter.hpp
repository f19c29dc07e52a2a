// report_limiter: keeps a flood of one kind of report out of the log. The first report goes out
// in full; while more follow, at most one line per interval counts those held back since the
// last line, and a full report comes again only after a whole interval without any. The owner
// keeps one per kind of report and uses it on one thread; the clock can be replaced, so that a
// test moves time by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace soul {

class report_limiter {
public:
    typedef std::chrono::steady_clock clock;
    typedef std::function<clock::time_point()> clock_function;

    explicit report_limiter(clock::duration interval = std::chrono::seconds(1), clock_function now = &clock::now);

    // What the owner writes for one more report of the kind: the report itself when `in_full`,
    // otherwise one line counting `held_back` reports (this one included) when that is not 0,
    // otherwise nothing.
    struct verdict {
        bool in_full;
        std::uint64_t held_back;
    };
    verdict report();

    // The count of reports held back since the last line when a line counting them is due now,
    // else 0: the owner asks now and then, so the count of a flood that has stopped comes out too.
    std::uint64_t due();
    // The count held back and not yet written, due or not (for a last line when the owner stops).
    std::uint64_t take_held_back();
    // Whether reports are held back: the owner should ask `due` again within the interval.
    bool holding() const { return held_back_ != 0; }

private:
    const clock::duration interval_;
    const clock_function now_;
    bool wrote_ = false;           // whether a line was ever written
    clock::time_point last_line_;  // when the last line (full report or count) was written
    std::uint64_t held_back_ = 0;  // reports since then that no line has counted
};

}  // namespace soul
