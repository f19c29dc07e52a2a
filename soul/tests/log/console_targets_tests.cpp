/*
 * Tests of the console and debugger log targets: the colour attribute each level maps to, coloured
 * records with a header line on a pseudo-terminal, silence when standard output is a pipe, and
 * records reaching the debugger output with their labels. The standard streams are swapped to a
 * terminal or a pipe only within each check's scope, and the fixture keeps local time in UTC so
 * the expected header text does not depend on the machine.
 */
#include <boost/test/unit_test.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <boost/make_shared.hpp>

#include "support/recording_target.hpp"
#include "soul/log/console_log_target.hpp"
#include "soul/log/debug_log_target.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/os/timer.hpp"
#include "support/private_debug_output.h"
#include "support/pseudo_terminal.h"

namespace {

// One timer, made on first use, is shared by every target and logger in these tests.
boost::shared_ptr<soul::timer> const& shared_timer() {
    static boost::shared_ptr<soul::timer> const instance = boost::make_shared<soul::timer>();
    return instance;
}

// 2024-03-05 14:07:00 UTC, a Tuesday.
const std::int64_t tuesday_1407 = 1709647620;

// Builds a record at whole seconds labelled x, which is why the shown times end in .0000.
soul::log_message record(std::int64_t seconds, int level, std::string const& text) {
    soul::log_message message;
    message.time.sec = seconds;
    message.time.nsec = 0;
    message.level = log_level(level);
    message.text = text;
    message.labels = "x";
    return message;
}

// The colour switches the expected text is built from.
const std::string blue = "\033[0;94m";
const std::string grey = "\033[0m";

}  // namespace

BOOST_FIXTURE_TEST_SUITE(console_targets, soul_test::local_time_in_utc)

BOOST_AUTO_TEST_CASE(levels_have_their_colours) {
    const struct {
        int level;
        unsigned attribute;
    } rows[] = {{1, 78}, {9, 78},  {10, 12}, {19, 12}, {20, 4}, {30, 14}, {40, 15},
                {50, 7}, {60, 13}, {70, 5},  {80, 10}, {95, 2}, {100, 2}, {250, 2}};
    // Levels are checked at the ends of ranges, for example 10 and 19, which share one attribute.
    for (const auto& row : rows) BOOST_CHECK_EQUAL(soul::console_log_target::attribute_of(row.level), row.attribute);
}

BOOST_AUTO_TEST_CASE(records_are_shown_in_colour_on_a_terminal) {
    pseudo_terminal terminal;
    std::string first, levels;
    {
        standard_streams_swap swap(terminal.terminal);
        soul::console_log_target target(shared_timer());
        soul::log_message message = record(tuesday_1407 + 5, 40, "first");
        target.write_message(message);
        first = terminal.read_available();
        // Levels 0 and -3 are written too, but the expected text holds only the first six levels,
        // so these two show nothing.
        for (int level : {9, 10, 19, 20, 95, 100, 0, -3}) {
            soul::log_message next = record(tuesday_1407 + 6, level, "L" + std::to_string(level));
            target.write_message(next);
        }
        levels = terminal.read_available();
    }
    // The first record comes after the header line of its minute, all in bright blue.
    const std::string prefix_start = blue + "2024-03-05 14:07 ---- Tuesday ---- ";
    BOOST_CHECK_EQUAL(first.substr(0, prefix_start.size()), prefix_start);
    const std::string first_end = "j ----\n  05.0000" + grey + " [x] " + "\033[0;97m" + "first\n" + grey;
    BOOST_CHECK_EQUAL(first.substr(first.size() - first_end.size()), first_end);

    // A record in the same minute as the first shows only its seconds and gets no new header line.
    auto shown = [](const char* colour, const char* text) {
        return blue + "  06.0000" + grey + " [x] " + colour + text + "\n" + grey;
    };
    BOOST_CHECK_EQUAL(levels, shown("\033[0;93;41m", "L9") + shown("\033[0;91m", "L10") + shown("\033[0;91m", "L19") +
                                  shown("\033[0;31m", "L20") + shown("\033[0;32m", "L95") +
                                  shown("\033[0;32m", "L100"));
}

BOOST_AUTO_TEST_CASE(off_a_terminal_nothing_is_shown) {
    int pipe_ends[2];
    BOOST_REQUIRE(::pipe(pipe_ends) == 0);
    {
        standard_streams_swap swap(pipe_ends[1]);
        soul::console_log_target target(shared_timer());
        soul::log_message message = record(tuesday_1407, 40, "lost");
        target.write_message(message);
    }
    ::close(pipe_ends[1]);
    char buffer[16];
    // read returns 0 only if the pipe got no bytes at all before its write end closed.
    BOOST_CHECK_EQUAL(::read(pipe_ends[0], buffer, sizeof buffer), 0);
    ::close(pipe_ends[0]);
}

// What the console is, is asked once, when the target is made: a target made while standard
// output is a pipe shows nothing, even once standard output has become a terminal.
BOOST_AUTO_TEST_CASE(a_target_made_off_a_terminal_stays_silent) {
    int pipe_ends[2];
    BOOST_REQUIRE(::pipe(pipe_ends) == 0);
    pseudo_terminal terminal;
    std::string shown;
    {
        standard_streams_swap to_pipe(pipe_ends[1]);
        soul::console_log_target target(shared_timer());
        {
            // Standard output turns into a terminal only after the target exists, and the target
            // stays silent even so.
            standard_streams_swap to_terminal(terminal.terminal);
            soul::log_message message = record(tuesday_1407, 40, "unseen");
            target.write_message(message);
            shown = terminal.read_available();
        }
    }
    ::close(pipe_ends[1]);
    char buffer[16];
    BOOST_CHECK_EQUAL(::read(pipe_ends[0], buffer, sizeof buffer), 0);
    ::close(pipe_ends[0]);
    BOOST_CHECK_EQUAL(shown, "");
}

// The logger accepts up to trace, so even a level-0 record is written; the sub-logger inherits
// that level.
BOOST_FIXTURE_TEST_CASE(every_record_reaches_the_debugger_output, private_debug_output) {
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::trace, shared_timer());
    logger->construct_debug_log_target(boost::make_shared<soul::debug_log_target>());
    logger->stream(log_level(0)) << "level zero\n";
    logger->create_sublogger("asyncore", soul::level::parent)->stream(soul::level::trace) << "tracing\n";
    logger->flush();
    std::ifstream in(file.c_str(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The root without labels shows "-", and the last, empty record is the one flush sends.
    BOOST_CHECK_EQUAL(written, "[-] level zero\n[asyncore] tracing\n[-] \n");
}

BOOST_AUTO_TEST_SUITE_END()
