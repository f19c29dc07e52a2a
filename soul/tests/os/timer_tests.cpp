#include <boost/test/unit_test.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "soul/os/timer.hpp"
#include "xtime_values.hpp"

using xtime_test::make_xtime;
using xtime_test::text_of;

namespace {

boost::xtime from_nanoseconds(std::int64_t nanoseconds) {
    return make_xtime(nanoseconds / 1000000000, nanoseconds % 1000000000);
}

// A wall clock and a counter that move only when the test says so. Sleeping moves both by the
// time slept. Scripted wall-clock readings, when given, are handed out first.
class fake_clock : public soul::timer_clock {
public:
    boost::xtime wall = make_xtime(1700000000, 0);
    std::int64_t counter = 5000000000LL;  // in nanoseconds: frequency 1e9
    std::int64_t frequency = 1000000000;
    std::deque<boost::xtime> scripted_wall;
    // When set, every wall-clock read moves the wall clock (and the counter) on by this much.
    std::int64_t step_per_wall_read = 0;
    int wall_reads = 0;

    boost::xtime wall_time() override {
        ++wall_reads;
        if (!scripted_wall.empty()) {
            const boost::xtime next = scripted_wall.front();
            scripted_wall.pop_front();
            return next;
        }
        const boost::xtime reading = wall;
        if (step_per_wall_read != 0) advance_both(step_per_wall_read);
        return reading;
    }
    std::int64_t performance_counter() override { return counter; }
    std::int64_t performance_frequency() override { return frequency; }
    void sleep(DWORD milliseconds) override { advance_both(static_cast<std::int64_t>(milliseconds) * 1000000); }

    void advance_both(std::int64_t nanoseconds) {
        wall = soul::xtime_add(wall, from_nanoseconds(nanoseconds));
        counter += nanoseconds;
    }
    void move_wall(std::int64_t nanoseconds) {
        wall = nanoseconds >= 0 ? soul::xtime_add(wall, from_nanoseconds(nanoseconds))
                                : soul::xtime_subtract(wall, from_nanoseconds(-nanoseconds));
    }
};

// A timer over a fake clock whose wall clock ticks in 1 ms steps (one per Sleep(1)), so the
// tolerance comes out as 1 ms.
struct fake_timer_fixture {
    boost::shared_ptr<fake_clock> clock{new fake_clock};
    soul::timer timer{clock};
};

void check_in_band(boost::xtime const& reading, boost::xtime const& wall, boost::xtime const& tolerance) {
    BOOST_REQUIRE_MESSAGE(!soul::xtime_less(reading, wall), text_of(reading)
                                                                << " is before the wall clock " << text_of(wall));
    BOOST_REQUIRE_MESSAGE(!soul::xtime_less(soul::xtime_add(wall, tolerance), reading),
                          text_of(reading) << " is beyond " << text_of(wall) << " + " << text_of(tolerance));
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(calibration_takes_one_wall_clock_tick_as_tolerance, fake_timer_fixture) {
    BOOST_TEST(text_of(timer.tolerance()) == text_of(make_xtime(0, 1000000)));
    BOOST_TEST(timer.corrections() == 0);
    // Freshly calibrated, the reading is the wall clock itself.
    BOOST_TEST(text_of(timer.now()) == text_of(clock->wall));
}

BOOST_AUTO_TEST_CASE(calibration_picks_the_middle_distinct_tick) {
    struct {
        std::vector<std::int64_t> ticks_in_microseconds;  // ten measured ticks
        std::int64_t expected_microseconds;
    } const cases[] = {
        {{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 1000},  // one distinct: that one
        {{900, 1100, 900, 1100, 900, 1100, 900, 1100, 900, 1100}, 1100},       // two: the larger
        {{3, 1, 2, 1, 1, 1, 1, 1, 1, 1}, 2},                                   // three: the middle
        {{5, 1, 2, 3, 5, 5, 5, 5, 5, 5}, 3},                                   // four: index 2
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 6},                                  // ten: index 5
        {{1000000, 15600, 15600, 15600, 15600, 15600, 15600, 15600, 15600, 15600}, 1000000},
    };
    for (auto const& c : cases) {
        boost::shared_ptr<fake_clock> clock(new fake_clock);
        // Each measurement reads the clock twice; a differing second read ends it at once.
        boost::xtime at = make_xtime(1700000000, 0);
        for (std::int64_t tick : c.ticks_in_microseconds) {
            clock->scripted_wall.push_back(at);
            at = soul::xtime_add(at, from_nanoseconds(tick * 1000));
            clock->scripted_wall.push_back(at);
        }
        soul::timer timer(clock);
        BOOST_TEST(text_of(timer.tolerance()) == text_of(from_nanoseconds(c.expected_microseconds * 1000)));
    }
}

BOOST_FIXTURE_TEST_CASE(readings_within_one_wall_tick_follow_the_counter, fake_timer_fixture) {
    const boost::xtime first = timer.now();
    clock->counter += 300000;  // 0.3 ms on the counter, the wall clock stands still
    const boost::xtime second = timer.now();
    clock->counter += 250000;
    const boost::xtime third = timer.now();
    BOOST_TEST(text_of(soul::xtime_subtract(second, first)) == text_of(make_xtime(0, 300000)));
    BOOST_TEST(text_of(soul::xtime_subtract(third, second)) == text_of(make_xtime(0, 250000)));
    BOOST_TEST(timer.corrections() == 0);
}

BOOST_FIXTURE_TEST_CASE(readings_stay_between_the_wall_clock_and_the_tolerance, fake_timer_fixture) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int64_t> counter_step(0, 3000000);
    std::uniform_int_distribution<int> wall_ticks(0, 3);
    std::uniform_int_distribution<std::int64_t> drift(-20000, 20000);
    for (int i = 0; i < 20000; ++i) {
        clock->counter += counter_step(random);
        // The wall clock moves in whole ticks of 1 ms and drifts against the counter.
        clock->move_wall(wall_ticks(random) * 1000000LL + (i % 100 == 0 ? drift(random) : 0));
        const boost::xtime reading = timer.now();
        check_in_band(reading, clock->wall, timer.tolerance());
    }
    BOOST_TEST(timer.corrections() == 0);
}

BOOST_FIXTURE_TEST_CASE(wall_clock_set_back_pulls_the_reading_back, fake_timer_fixture) {
    timer.now();
    clock->counter += 400000;
    clock->move_wall(-5000000000LL);
    const boost::xtime reading = timer.now();
    BOOST_TEST(text_of(reading) == text_of(soul::xtime_add(clock->wall, timer.tolerance())));
    BOOST_TEST(timer.corrections() == 1);

    // From there on the reading follows the counter again, without further corrections.
    clock->counter += 500000;
    clock->move_wall(1000000);
    check_in_band(timer.now(), clock->wall, timer.tolerance());
    BOOST_TEST(timer.corrections() == 1);
}

BOOST_FIXTURE_TEST_CASE(wall_clock_set_forward_pulls_the_reading_forward, fake_timer_fixture) {
    timer.now();
    clock->counter += 400000;
    clock->move_wall(5000000000LL);
    const boost::xtime reading = timer.now();
    BOOST_TEST(text_of(reading) == text_of(clock->wall));
    BOOST_TEST(timer.corrections() == 1);

    clock->counter += 300000;
    const boost::xtime next = timer.now();
    BOOST_TEST(text_of(next) == text_of(soul::xtime_add(clock->wall, make_xtime(0, 300000))));
    BOOST_TEST(timer.corrections() == 1);
}

BOOST_FIXTURE_TEST_CASE(small_drift_is_corrected_without_being_counted, fake_timer_fixture) {
    struct {
        std::int64_t wall_move;  // against the counter, which stands still
        std::int64_t expected_ahead;
        int corrections;
    } const cases[] = {
        {900000000, 0, 0},          // lagging by 0.9 s: pinned up, not counted
        {-900000000, 1000000, 0},   // ahead by 0.9 s: pinned to wall + tolerance, not counted
        {1000000000, 0, 0},         // lagging by exactly 1 s: not more than a second
        {1000000001, 0, 1},         // lagging by more than a second: counted
        {-1000000000, 1000000, 1},  // ahead by exactly 1 s: counted
    };
    for (auto const& c : cases) {
        boost::shared_ptr<fake_clock> clock(new fake_clock);
        soul::timer timer(clock);
        clock->move_wall(c.wall_move);
        const boost::xtime reading = timer.now();
        BOOST_TEST(text_of(soul::xtime_subtract(reading, clock->wall)) == text_of(from_nanoseconds(c.expected_ahead)),
                   "wall moved by " << c.wall_move);
        BOOST_TEST(timer.corrections() == c.corrections, "wall moved by " << c.wall_move);
    }
}

BOOST_FIXTURE_TEST_CASE(a_reading_ends_when_the_wall_clock_ticks_on_every_read, fake_timer_fixture) {
    // A microsecond wall clock on a slow machine: it has moved by the end of every reading.
    clock->step_per_wall_read = 1000;
    clock->wall_reads = 0;
    const boost::xtime before = clock->wall;
    const boost::xtime reading = timer.now();
    BOOST_TEST(clock->wall_reads <= 10);
    BOOST_TEST(!soul::xtime_less(reading, before));
    BOOST_TEST(!soul::xtime_less(soul::xtime_add(clock->wall, timer.tolerance()), reading));
}

BOOST_AUTO_TEST_CASE(a_missing_clock_or_frequency_is_refused) {
    BOOST_CHECK_THROW(soul::timer(boost::shared_ptr<soul::timer_clock>()), std::invalid_argument);
    boost::shared_ptr<fake_clock> clock(new fake_clock);
    clock->frequency = 0;
    BOOST_CHECK_THROW(soul::timer timer(clock), std::invalid_argument);
}

BOOST_AUTO_TEST_CASE(counter_frequency_other_than_nanoseconds) {
    // The fake counts nanoseconds; check the conversion with a 3 MHz counter instead.
    boost::shared_ptr<fake_clock> slow(new fake_clock);
    slow->frequency = 3000000;
    slow->counter = 7;
    soul::timer slow_timer(slow);
    const boost::xtime first = slow_timer.now();
    slow->counter += 3;  // one microsecond
    const boost::xtime second = slow_timer.now();
    BOOST_TEST(text_of(soul::xtime_subtract(second, first)) == text_of(make_xtime(0, 1000)));
}

BOOST_AUTO_TEST_CASE(real_readings_are_never_before_the_wall_clock) {
    soul::timer timer;
    BOOST_TEST(!soul::xtime_less(timer.tolerance(), make_xtime(0, 1)));
    BOOST_TEST(soul::xtime_less(timer.tolerance(), make_xtime(1, 0)));
    for (int i = 0; i < 100000; ++i) {
        const boost::xtime before = soul::xtime_now();
        const boost::xtime reading = timer.now();
        const boost::xtime after = soul::xtime_now();
        BOOST_REQUIRE(!soul::xtime_less(reading, before));
        BOOST_REQUIRE(!soul::xtime_less(soul::xtime_add(after, timer.tolerance()), reading));
    }
}

BOOST_AUTO_TEST_CASE(real_readings_from_several_threads_keep_the_band) {
    const boost::shared_ptr<soul::timer> timer(new soul::timer);
    std::atomic<int> outside_band(0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                const boost::xtime before = soul::xtime_now();
                const boost::xtime reading = timer->now();
                const boost::xtime after = soul::xtime_now();
                if (soul::xtime_less(reading, before) ||
                    soul::xtime_less(soul::xtime_add(after, timer->tolerance()), reading))
                    ++outside_band;
            }
        });
    }
    for (auto& reader : readers) reader.join();
    BOOST_TEST(outside_band.load() == 0);
}
