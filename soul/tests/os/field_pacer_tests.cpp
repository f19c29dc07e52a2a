// The field pacer against a clock the test moves: fields come a period apart counted from the
// first, slow fields do not make the pace drift, and a caller that fell far behind goes on at
// once without a burst of the missed fields.
#include <boost/test/unit_test.hpp>

#include "soul/os/field_pacer.hpp"

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;
using time_point = soul::field_pacer::time_point;

// The test's clock: it moves only when the pacer sleeps or the test says so.
struct pacer_fixture {
    time_point now = time_point() + std::chrono::hours(1);
    std::vector<time_point> field_times;  // when each field began
    soul::field_pacer pacer;

    explicit pacer_fixture(double rate = 50)
        : pacer(
              rate, [this] { return now; },
              [this](time_point until) {
                  BOOST_REQUIRE(until > now);  // never asked to sleep into the past
                  now = until;
              }) {}

    void field(milliseconds work = milliseconds(0)) {
        pacer.next_field();
        field_times.push_back(now);
        now += work;
    }

    std::vector<long> gaps_ms() const {
        std::vector<long> gaps;
        for (std::size_t i = 1; i < field_times.size(); ++i)
            gaps.push_back(static_cast<long>(
                std::chrono::duration_cast<milliseconds>(field_times[i] - field_times[i - 1]).count()));
        return gaps;
    }
};

}  // namespace

BOOST_AUTO_TEST_CASE(fields_come_a_period_apart_from_the_first_whatever_each_field_takes) {
    const struct {
        double rate;
        long work_ms;
        long gap_ms;
    } rows[] = {{50, 0, 20}, {50, 7, 20}, {50, 19, 20}, {25, 3, 40}, {1000, 0, 1}};
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT("rate " << row.rate << ", " << row.work_ms << " ms a field") {
            pacer_fixture f(row.rate);
            const time_point start = f.now;
            for (int i = 0; i < 6; ++i) f.field(milliseconds(row.work_ms));
            BOOST_TEST((f.field_times.front() == start));  // the first field at once
            BOOST_TEST(f.gaps_ms() == std::vector<long>(5, row.gap_ms), boost::test_tools::per_element());
        }
    }
}

BOOST_AUTO_TEST_CASE(a_field_late_by_less_than_a_period_is_made_up_by_the_next) {
    pacer_fixture f;
    f.field();
    f.field(milliseconds(30));  // 10 ms past the next field's time
    f.field();
    f.field();
    f.field();
    // 20, 30 (late), then back on the grid at 60 and 80.
    BOOST_TEST(f.gaps_ms() == (std::vector<long>{20, 30, 10, 20}), boost::test_tools::per_element());
}

BOOST_AUTO_TEST_CASE(a_caller_far_behind_goes_on_at_once_and_counts_anew_without_a_burst) {
    pacer_fixture f;
    f.field();
    f.field(milliseconds(500));  // 24 fields missed
    f.field();
    f.field();
    BOOST_TEST(f.gaps_ms() == (std::vector<long>{20, 500, 20}), boost::test_tools::per_element());
}
