// The report limiter on a clock moved by hand: a flood gives one full report and then one count
// per interval that adds up to every report held back; isolated reports stay whole; a count left
// when the flood stops comes out once its interval is over, or at once when the owner stops.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <cstdint>
#include <vector>

#include "soul/log/report_limiter.hpp"

using namespace std::chrono_literals;

namespace {

struct hand_clock {
    soul::report_limiter::clock::time_point now{};
    soul::report_limiter limiter{1s, [this] { return now; }};

    void at(std::chrono::milliseconds t) { now = soul::report_limiter::clock::time_point{} + t; }
};

// What the owner would write: the number of full reports and the count of each count line.
struct written {
    std::vector<std::uint64_t> counts;
    int full = 0;
    void take(soul::report_limiter::verdict v) {
        if (v.in_full) ++full;
        if (v.held_back) counts.push_back(v.held_back);
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_flood_gives_one_full_report_then_one_count_per_interval, hand_clock) {
    written out;
    for (int ms = 0; ms <= 2500; ++ms) {
        at(std::chrono::milliseconds(ms));
        out.take(limiter.report());
        if (ms < 1000) BOOST_TEST(limiter.due() == 0u);
    }
    BOOST_TEST(out.full == 1);
    BOOST_TEST(out.counts == (std::vector<std::uint64_t>{1000, 1000}), boost::test_tools::per_element());
    // The flood stopped with 500 held back: they come out once the interval is over.
    BOOST_TEST(limiter.holding());
    at(2999ms);
    BOOST_TEST(limiter.due() == 0u);
    at(3000ms);
    BOOST_TEST(limiter.due() == 500u);
    BOOST_TEST(!limiter.holding());
    BOOST_TEST(limiter.due() == 0u);
    // Within an interval of the last count line a report is still counted, not written whole.
    at(3500ms);
    out.take(limiter.report());
    BOOST_TEST(out.full == 1);
    at(4000ms);
    BOOST_TEST(limiter.due() == 1u);
    // A whole interval without reports: the next one is written in full again.
    at(5000ms);
    out.take(limiter.report());
    BOOST_TEST(out.full == 2);
    BOOST_TEST(!limiter.holding());
}

BOOST_FIXTURE_TEST_CASE(reports_an_interval_apart_are_each_written_in_full, hand_clock) {
    for (auto t : {0ms, 1000ms, 2500ms, 3500ms}) {
        at(t);
        const soul::report_limiter::verdict v = limiter.report();
        BOOST_TEST(v.in_full);
        BOOST_TEST(v.held_back == 0u);
    }
    BOOST_TEST(!limiter.holding());
}

BOOST_FIXTURE_TEST_CASE(what_is_held_back_when_the_owner_stops_can_be_taken_at_once, hand_clock) {
    BOOST_TEST(limiter.report().in_full);
    at(10ms);
    BOOST_TEST(!limiter.report().in_full);
    BOOST_TEST(!limiter.report().in_full);
    BOOST_TEST(limiter.take_held_back() == 2u);
    BOOST_TEST(limiter.take_held_back() == 0u);
}

BOOST_AUTO_TEST_CASE(the_steady_clock_is_the_default) {
    soul::report_limiter limiter;
    BOOST_TEST(limiter.report().in_full);
    const soul::report_limiter::verdict v = limiter.report();
    BOOST_TEST(!v.in_full);
    BOOST_TEST(v.held_back == 0u);
}
