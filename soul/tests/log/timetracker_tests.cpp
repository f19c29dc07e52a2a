/*
 * Tests of timetracker's time prefixes, run under a fixture that sets local time to UTC so the
 * header text is fixed. A prefix is two spaces, two-digit seconds, a point and four digits of
 * tenths of milliseconds. A header line comes before it when the hour or minute differs from the
 * previous call's. split separates that header from the prefix and checks the three counters only
 * for being digits, never for their values.
 */
#include <boost/test/unit_test.hpp>

#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "support/recording_target.hpp"
#include "soul/os/timer.hpp"
#include "soul/log/timetracker.hpp"

namespace {

// 2024-03-05 14:07:00 UTC, a Tuesday.
const std::int64_t tuesday_1407 = 1709647620;

// nsec defaults to 0, so at(s) is a whole second.
boost::xtime at(std::int64_t seconds, std::int32_t nanoseconds = 0) {
    boost::xtime time;
    time.sec = seconds;
    time.nsec = nanoseconds;
    return time;
}

// The static is built on first use, so every test's tracker shares one timer.
boost::shared_ptr<soul::timer> const& shared_timer() {
    static boost::shared_ptr<soul::timer> const instance = boost::make_shared<soul::timer>();
    return instance;
}

// An empty string is rejected, so a counter with no digits fails the check.
bool all_digits(std::string const& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The header line's date part and the rest, or an empty date part when there is no header
// line. A header line reads: date part, " ---- ", digits "KiB -- ", digits "cs -- ", digits
// "j ----" and a line end.
std::pair<std::string, std::string> split(std::string const& prefix) {
    // With no line end there is no header, and the whole string is the prefix.
    const std::string::size_type line_end = prefix.find('\n');
    if (line_end == std::string::npos) return {std::string(), prefix};
    const std::string line = prefix.substr(0, line_end);
    const std::string::size_type weekday = line.find(" ---- ");
    // The search starts past the first separator, whose length is 6, so counters finds the second
    // one. The returned date part is everything before it, weekday included.
    const std::string::size_type counters = line.find(" ---- ", weekday + 6);
    BOOST_REQUIRE(weekday != std::string::npos && counters != std::string::npos);
    std::string rest = line.substr(counters + 6);
    // Each unit is found in turn, the text before it must be digits, and that text is dropped
    // along with the unit. For example "12KiB -- 3cs -- 4j ----" is consumed down to an empty
    // string.
    for (const char* unit : {"KiB -- ", "cs -- ", "j ----"}) {
        const std::string::size_type at = rest.find(unit);
        BOOST_REQUIRE_MESSAGE(at != std::string::npos && all_digits(rest.substr(0, at)), line);
        rest = rest.substr(at + std::string(unit).size());
    }
    BOOST_CHECK_EQUAL(rest, "");
    return {line.substr(0, counters), prefix.substr(line_end + 1)};
}

}  // namespace

BOOST_FIXTURE_TEST_SUITE(time_prefix, soul_test::local_time_in_utc)

BOOST_AUTO_TEST_CASE(header_lines_come_when_the_hour_or_minute_changes) {
    soul::timetracker tracker(shared_timer());
    // The rows show when a header appears. One minute later gives a header, while a day later at
    // the same hour and minute gives none, so only hour and minute are compared. Going back to an
    // earlier minute gives a header again.
    const struct {
        std::int64_t seconds;
        const char* header;  // empty: none
        const char* prefix;
    } rows[] = {
        {tuesday_1407, "2024-03-05 14:07 ---- Tuesday", "  00.0000"},
        {tuesday_1407 + 59, "", "  59.0000"},
        {tuesday_1407 + 60, "2024-03-05 14:08 ---- Tuesday", "  00.0000"},
        {tuesday_1407 + 60 + 86400, "", "  00.0000"},  // a day later at the same hour and minute
        {tuesday_1407 + 3600 + 60, "2024-03-05 15:08 ---- Tuesday", "  00.0000"},
        {tuesday_1407 + 7, "2024-03-05 14:07 ---- Tuesday", "  07.0000"},  // earlier again
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.seconds) {
            const auto parts = split(tracker.get_time_prefix(at(row.seconds)));
            BOOST_CHECK_EQUAL(parts.first, row.header);
            BOOST_CHECK_EQUAL(parts.second, row.prefix);
        }
    }
}

// Fractions are cut, not rounded: 123456789 ns gives 1234, 999999999 ns gives 9999, 50000 ns (half
// a tenth) gives 0000, and 100000 ns gives 0001.
BOOST_AUTO_TEST_CASE(fractions_are_tenths_of_milliseconds) {
    const struct {
        std::int64_t seconds;
        std::int32_t nanoseconds;
        const char* prefix;
    } rows[] = {
        {7, 123456789, "  07.1234"},
        {5, 50000, "  05.0000"},
        {59, 999999999, "  59.9999"},
        {0, 100000, "  00.0001"},
    };
    soul::timetracker tracker(shared_timer());
    // Sets the minute, so the rows in it come without headers. split would take a header off in
    // any case.
    tracker.get_time_prefix(at(tuesday_1407));
    for (const auto& row : rows)
        BOOST_CHECK_EQUAL(split(tracker.get_time_prefix(at(tuesday_1407 + row.seconds, row.nanoseconds))).second,
                          row.prefix);
}

BOOST_AUTO_TEST_CASE(copies_go_on_from_the_same_minute_and_streams_keep_their_format) {
    soul::timetracker tracker(shared_timer());
    tracker.get_time_prefix(at(tuesday_1407));
    // The copy keeps the last minute, so its first prefix has no header. forget_last_line then
    // forces a header within that same minute.
    soul::timetracker copy = tracker;
    BOOST_CHECK_EQUAL(copy.get_time_prefix(at(tuesday_1407 + 1)), "  01.0000");
    copy.forget_last_line();
    BOOST_CHECK_EQUAL(split(copy.get_time_prefix(at(tuesday_1407 + 2))).first, "2024-03-05 14:07 ---- Tuesday");

    std::ostringstream out;
    // The '*' fill set before write_time_prefix still applies to the later width(3) output, giving
    // "**5".
    out.fill('*');
    tracker.write_time_prefix(out, at(tuesday_1407 + 3));
    out.width(3);
    out << 5;
    BOOST_CHECK_EQUAL(out.str(), "  03.0000**5");

    // A default-built tracker's first prefix still carries a header.
    soul::timetracker own_timer;  // makes its own timer
    BOOST_CHECK(!split(own_timer.get_time_prefix(at(tuesday_1407))).first.empty());
}

BOOST_AUTO_TEST_SUITE_END()
