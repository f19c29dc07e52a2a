/*
 * Checks soul's arithmetic on boost::xtime values. Their nanoseconds stay within 0 to 999,999,999
 * while the seconds carry the sign, so -0.25 s is -1 s plus 750,000,000 ns. Table-driven cases
 * cover adding, subtracting and ordering times, turning milliseconds into a due time and back, and
 * writing timestamps. Cases that read the wall clock bound their results between readings instead
 * of expecting exact values.
 */
#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>
#include <boost/test/unit_test.hpp>

#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "soul/os/xtime.hpp"
#include "xtime_values.hpp"

namespace data = boost::unit_test::data;
using xtime_test::make_xtime;
using xtime_test::text_of;

namespace {

struct binary_case {
    boost::xtime a;
    boost::xtime b;
    boost::xtime expected;
};

// Boost data test cases log a failing sample through this operator.
std::ostream& operator<<(std::ostream& out, binary_case const& c) {
    return out << text_of(c.a) << " with " << text_of(c.b) << " -> " << text_of(c.expected);
}

// Separate checks show whether the seconds or the nanoseconds differ.
void check_same(boost::xtime const& actual, boost::xtime const& expected) {
    BOOST_TEST(actual.sec == expected.sec, text_of(actual) << " != " << text_of(expected));
    BOOST_TEST(actual.nsec == expected.nsec, text_of(actual) << " != " << text_of(expected));
}

// One carry always suffices: 1.999999999 + 1.999999999 gives 1,999,999,998 ns, so it becomes 3 s
// and 999,999,998 ns. Likewise, 10.5 s plus -0.25 s gives 9 s and 1,250,000,000 ns, which carries
// to 10 s and 250,000,000 ns.
const binary_case additions[] = {
    {make_xtime(1, 100), make_xtime(2, 200), make_xtime(3, 300)},
    {make_xtime(1, 600000000), make_xtime(0, 400000000), make_xtime(2, 0)},             // exact carry
    {make_xtime(1, 999999999), make_xtime(1, 999999999), make_xtime(3, 999999998)},     // largest carry
    {make_xtime(10, 500000000), make_xtime(-1, 750000000), make_xtime(10, 250000000)},  // plus -0.25 s
    {make_xtime(0, 100000000), make_xtime(-1, 750000000), make_xtime(-1, 850000000)},   // stays negative
    {make_xtime(1700000000, 0), make_xtime(0, 0), make_xtime(1700000000, 0)},
};

// Subtracting 3.5 s from 1 s gives -2 s and -500,000,000 ns. Borrowing one second turns that into
// -3 s and 500,000,000 ns.
const binary_case subtractions[] = {
    {make_xtime(3, 300), make_xtime(2, 200), make_xtime(1, 100)},
    {make_xtime(2, 0), make_xtime(1, 1), make_xtime(0, 999999999)},                     // borrow
    {make_xtime(5, 0), make_xtime(5, 250000000), make_xtime(-1, 750000000)},            // -0.25 s
    {make_xtime(1, 0), make_xtime(3, 500000000), make_xtime(-3, 500000000)},            // -2.5 s
    {make_xtime(10, 250000000), make_xtime(-1, 750000000), make_xtime(10, 500000000)},  // minus -0.25 s
    {make_xtime(7, 7), make_xtime(7, 7), make_xtime(0, 0)},
};

}  // namespace

BOOST_DATA_TEST_CASE(addition_carries_once, data::make(additions), c) {
    check_same(soul::xtime_add(c.a, c.b), c.expected);
}

BOOST_DATA_TEST_CASE(subtraction_borrows_once, data::make(subtractions), c) {
    check_same(soul::xtime_subtract(c.a, c.b), c.expected);
}

// Seconds decide first and nanoseconds only on a tie. Since nanoseconds are never negative, this
// orders negative times too: -2 s + 0.9 s is below -1 s.
BOOST_AUTO_TEST_CASE(less_compares_seconds_then_nanoseconds) {
    struct {
        boost::xtime a, b;
        bool less;
    } const cases[] = {
        {make_xtime(1, 999999999), make_xtime(2, 0), true},   {make_xtime(2, 0), make_xtime(1, 999999999), false},
        {make_xtime(2, 5), make_xtime(2, 6), true},           {make_xtime(2, 6), make_xtime(2, 6), false},
        {make_xtime(-1, 750000000), make_xtime(0, 0), true},  {make_xtime(-2, 900000000), make_xtime(-1, 0), true},
        {make_xtime(0, 0), make_xtime(-1, 999999999), false},
    };
    for (auto const& c : cases) BOOST_TEST(soul::xtime_less(c.a, c.b) == c.less, text_of(c.a) << " < " << text_of(c.b));
}

// From 100 s + 999,999,999 ns, adding 1999 ms brings the nanoseconds to 1,998,999,999. That
// carries once, giving 102 s + 998,999,999 ns.
BOOST_AUTO_TEST_CASE(adding_milliseconds_splits_them_into_seconds_and_nanoseconds) {
    struct {
        boost::xtime start;
        unsigned long milliseconds;
        boost::xtime expected;
    } const cases[] = {
        {make_xtime(100, 0), 1999, make_xtime(101, 999000000)},
        {make_xtime(100, 1000000), 1999, make_xtime(102, 0)},  // one carry
        {make_xtime(100, 999999999), 1999, make_xtime(102, 998999999)},
        {make_xtime(100, 5), 0, make_xtime(100, 5)},
        {make_xtime(100, 0), 86400000, make_xtime(86500, 0)},
    };
    for (auto const& c : cases) check_same(soul::xtime_plus_milliseconds(c.start, c.milliseconds), c.expected);
}

BOOST_AUTO_TEST_CASE(now_plus_milliseconds_starts_from_the_wall_clock) {
    const boost::xtime before = soul::xtime_now();
    const boost::xtime due = soul::xtime_now_plus_milliseconds(1999);
    const boost::xtime after = soul::xtime_now();
    // The due time is taken between the two readings, so it can lie neither before the first plus
    // 1999 ms nor after the second plus 1999 ms.
    BOOST_TEST(!soul::xtime_less(due, soul::xtime_plus_milliseconds(before, 1999)));
    BOOST_TEST(!soul::xtime_less(soul::xtime_plus_milliseconds(after, 1999), due));
    BOOST_TEST(due.nsec >= 0);
    BOOST_TEST(due.nsec < 1000000000);
}

BOOST_AUTO_TEST_CASE(milliseconds_until_rounds_to_the_nearest_millisecond) {
    const boost::xtime now = make_xtime(1000, 999800000);
    struct {
        std::int64_t ahead_nanoseconds;
        unsigned long expected;
    } const cases[] = {
        {400000, 0},  // 0.4 ms
        {499999, 0},
        {500000, 1},
        {600000, 1},  // 0.6 ms
        {1499999, 1},
        {1999000000, 1999},
        {2500000000LL, 2500},
        {0, 0},   // now itself
        {-1, 0},  // the past
        {-5000000000LL, 0},
    };
    for (auto const& c : cases) {
        boost::xtime due;
        // Negative offsets are subtracted as their magnitude, which keeps make_xtime's nanoseconds
        // in range; for example, -5,000,000,000 becomes 5 s and 0 ns.
        if (c.ahead_nanoseconds >= 0)
            due = soul::xtime_add(now, make_xtime(c.ahead_nanoseconds / 1000000000, c.ahead_nanoseconds % 1000000000));
        else
            due = soul::xtime_subtract(
                now, make_xtime(-c.ahead_nanoseconds / 1000000000, -c.ahead_nanoseconds % 1000000000));
        // Results round half up (499,999 ns gives 0, 500,000 gives 1). A due time at or before now
        // gives 0.
        BOOST_TEST(soul::milliseconds_until(due, now) == c.expected, c.ahead_nanoseconds << " ns ahead");
    }
}

BOOST_AUTO_TEST_CASE(milliseconds_until_a_past_time_on_the_wall_clock_is_zero) {
    // The one-argument form measures from the current wall clock.
    BOOST_TEST(soul::milliseconds_until(soul::xtime_subtract(soul::xtime_now(), make_xtime(0, 1000))) == 0u);
    const unsigned long remaining = soul::milliseconds_until(soul::xtime_now_plus_milliseconds(60000));
    BOOST_TEST(remaining <= 60000u);
    BOOST_TEST(remaining > 50000u);
}

namespace {

// The fraction is the nanoseconds divided by divisor, zero-padded to at least width digits.
struct timestamp_case {
    boost::xtime time;
    int width;
    long divisor;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, timestamp_case const& c) {
    return out << text_of(c.time) << " width " << c.width << " divisor " << c.divisor;
}

// With divisor 100,000, 123,400,000 ns gives 1234 and 999,999,999 ns truncates to 9999. Negative
// seconds, or seconds past the end of the year 3000, are written as the bare second count without
// a fraction.
const timestamp_case timestamps[] = {
    // 2007-03-05T14:07:09Z is 1173103629 seconds after 1970.
    {make_xtime(1173103629, 123400000), 3, 100000, "2007-03-05T14:07:09,1234Z"},
    {make_xtime(1173103629, 12000000), 3, 100000, "2007-03-05T14:07:09,120Z"},
    {make_xtime(1173103629, 0), 3, 100000, "2007-03-05T14:07:09,000Z"},
    {make_xtime(1173103629, 999999999), 3, 100000, "2007-03-05T14:07:09,9999Z"},
    {make_xtime(1173103629, 5000000), 3, 1000000, "2007-03-05T14:07:09,005Z"},
    {make_xtime(0, 0), 3, 100000, "1970-01-01T00:00:00,000Z"},
    {make_xtime(951782400, 0), 3, 100000, "2000-02-29T00:00:00,000Z"},
    {make_xtime(32535215999LL, 0), 3, 100000, "3000-12-31T23:59:59,000Z"},
    // Beyond what the calendar conversion accepts: plain seconds.
    {make_xtime(32535216000LL, 500000000), 3, 100000, "32535216000"},
    {make_xtime(-1, 750000000), 3, 100000, "-1"},
    {make_xtime(-86400, 0), 3, 100000, "-86400"},
};

}  // namespace

BOOST_DATA_TEST_CASE(timestamp_form, data::make(timestamps), c) {
    std::ostringstream out;
    soul::write_timestamp(out, c.time, c.width, c.divisor);
    BOOST_TEST(out.str() == c.expected);
}

// The caller's hex and '*' fill must not reach the output, so -255 stays decimal.
BOOST_AUTO_TEST_CASE(timestamp_ignores_the_streams_number_format) {
    std::ostringstream out;
    out << std::hex << std::setfill('*');
    soul::write_timestamp(out, make_xtime(1173103629, 123400000), 3, 100000);
    out << ' ';
    soul::write_timestamp(out, make_xtime(-255, 0), 3, 100000);
    BOOST_TEST(out.str() == "2007-03-05T14:07:09,1234Z -255");
}

BOOST_AUTO_TEST_CASE(timestamp_refuses_a_divisor_that_is_not_positive) {
    std::ostringstream out;
    // The zero divisor is rejected before anything is written.
    BOOST_CHECK_THROW(soul::write_timestamp(out, make_xtime(0, 0), 3, 0), std::invalid_argument);
    BOOST_TEST(out.str().empty());
}
