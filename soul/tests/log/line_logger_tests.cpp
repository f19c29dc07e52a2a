/*
 * Unit tests of line_logger: the level filter, the cutting of stream text into one record per
 * line, the restart and flush marks, sub-logger labels, levels and lifetimes, the fallback to
 * standard output without a target, capture of the standard streams into records, records written
 * by a target while it is writing, and whole records from threads writing to a captured stream.
 * Records are collected by recording_target. standard_streams_guard puts back the buffers of
 * std::cout, std::clog and std::cerr when a test ends, because capturing replaces them.
 */
#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/test/data/monomorphic.hpp>
#include <boost/test/data/test_case.hpp>

#include "soul/log/line_logger.hpp"
#include "soul/os/timer.hpp"
#include "support/recording_target.hpp"

namespace {

using soul_test::recording_target;

// Loggers of these tests share one calibrated timer.
boost::shared_ptr<soul::timer> const& test_timer() {
    // Made once, so each logger in these tests reads the same timer.
    static boost::shared_ptr<soul::timer> const shared = boost::make_shared<soul::timer>();
    return shared;
}

// A root logger at the given level with a recording target.
struct recorded_logger {
    // Defaults of no labels and level 50: records at level 50 or below pass.
    explicit recorded_logger(std::string const& labels = "", int level = 50)
        : logger(boost::make_shared<soul::line_logger>(labels, log_level(level), test_timer())),
          target(boost::make_shared<recording_target>()) {
        // The target is attached at once, so nothing falls back to standard output.
        logger->set_log_target(target);
    }

    boost::shared_ptr<soul::line_logger> logger;
    boost::shared_ptr<recording_target> target;
};

// Puts back the buffers the standard streams had, whatever the test did to them.
struct standard_streams_guard {
    // The buffers are read when the guard is made, before the test changes any stream.
    std::streambuf* const output = std::cout.rdbuf();
    std::streambuf* const clog = std::clog.rdbuf();
    std::streambuf* const error = std::cerr.rdbuf();

    // Restores all three streams, whichever ones the test replaced.
    ~standard_streams_guard() {
        std::cout.rdbuf(output);
        std::clog.rdbuf(clog);
        std::cerr.rdbuf(error);
    }
};

// Sends std::cout into a string for the guard's lifetime.
struct captured_output : standard_streams_guard {
    // Replaces only std::cout; the base class restores it.
    captured_output() { std::cout.rdbuf(text.rdbuf()); }
    std::stringstream text;
};

// A logger whose line ends stay in the text and whose stream flushes emit pending text.
class pass_through_logger : public soul::line_logger {
public:
    // The last constructor argument turns on the pass-through behaviour that the test below
    // checks: line ends are kept and a stream flush sends the pending text.
    pass_through_logger() : soul::line_logger("", soul::level::output, test_timer(), true) {}
};

// Fails the test at once if a sub-logger is not a line_logger, so later calls never go through a
// null pointer.
boost::shared_ptr<soul::line_logger> as_line_logger(boost::shared_ptr<soul::logger_base> const& logger) {
    auto result = boost::dynamic_pointer_cast<soul::line_logger>(logger);
    BOOST_REQUIRE(result);
    return result;
}

}  // namespace

BOOST_AUTO_TEST_CASE(records_up_to_the_accepted_level_are_written) {
    struct case_type {
        int level;
        bool written;
    };
    // 49 and 50 pass and 51 does not: the filter keeps levels up to and including the accepted
    // one.
    for (case_type const c : {case_type{49, true}, case_type{50, true}, case_type{51, false}}) {
        BOOST_TEST_CONTEXT("record level " << c.level) {
            recorded_logger log;
            BOOST_TEST(log.logger->should_log(log_level(c.level)) == c.written);
            log.logger->stream(log_level(c.level)) << "x" << std::endl;
            BOOST_TEST(log.target->records.size() == (c.written ? 1u : 0u));
            if (c.written && !log.target->records.empty()) {
                BOOST_TEST(log.target->records[0].level == c.level);
                BOOST_TEST(log.target->records[0].text == "x");
                // A root without labels reports "-".
                BOOST_TEST(log.target->records[0].labels == "-");
                BOOST_TEST(!log.target->records[0].restart);
                BOOST_TEST(!log.target->records[0].flush);
            }
        }
    }
}

BOOST_AUTO_TEST_CASE(one_line_is_one_record) {
    recorded_logger log;
    // A stream flush does not end a record in the default mode: "a" waits for a line end.
    log.logger->stream(soul::level::info) << "a";
    log.logger->stream(soul::level::info) << std::flush;
    BOOST_TEST(log.target->records.empty());
    // Text before the first line end joins the pending "a", giving "ab", and the number 7 is
    // formatted into "d7".
    log.logger->stream(soul::level::info) << "b\n"
                                          << "c\nd" << 7 << '\n';
    BOOST_TEST(log.target->texts() == (std::vector<std::string>{"ab", "c", "d7"}), boost::test_tools::per_element());

    // A last line without a line end is sent when the logger goes.
    log.logger->stream(soul::level::info) << "e";
    // Dropping the last holder of the logger sends the line still pending.
    log.logger.reset();
    BOOST_TEST(log.target->texts() == (std::vector<std::string>{"ab", "c", "d7", "e"}),
               boost::test_tools::per_element());
}

BOOST_AUTO_TEST_CASE(pass_through_keeps_line_ends_and_emits_on_flush) {
    auto logger = boost::make_shared<pass_through_logger>();
    auto target = boost::make_shared<recording_target>();
    logger->set_log_target(target);
    logger->stream(soul::level::info) << "a\n";
    logger->stream(soul::level::info) << "b" << std::flush;
    logger->stream(soul::level::info) << std::flush;  // nothing pending: no record
    BOOST_TEST(target->texts() == (std::vector<std::string>{"a\n", "b"}), boost::test_tools::per_element());

    // Sub-loggers share the flag.
    auto sublogger = logger->create_sublogger("s", soul::level::parent);
    sublogger->stream(soul::level::info) << "c\n";
    BOOST_REQUIRE(target->records.size() == 3u);
    BOOST_TEST(target->records[2].text == "c\n");
    // A sub-logger of an unlabelled root carries only its own name.
    BOOST_TEST(target->records[2].labels == "s");
}

BOOST_AUTO_TEST_CASE(the_restart_mark_rides_on_exactly_the_next_record) {
    recorded_logger log;
    // The mark waits for the next record that passes the filter; the filtered one below leaves it
    // set.
    log.logger->restart_before_next_message();
    log.logger->stream(soul::level::incoming) << "filtered" << std::endl;  // not accepted: keeps the mark
    log.logger->stream(soul::level::info) << "first" << std::endl;
    log.logger->stream(soul::level::info) << "second" << std::endl;
    BOOST_REQUIRE(log.target->records.size() == 2u);
    BOOST_TEST(log.target->records[0].restart);
    BOOST_TEST(!log.target->records[1].restart);
}

BOOST_AUTO_TEST_CASE(flush_sends_an_empty_record_with_the_flush_mark) {
    recorded_logger log("", 10);
    log.logger->stream(soul::level::warning);  // the level of the record flush sends; above the filter
    log.logger->restart_before_next_message();
    log.logger->flush();
    BOOST_REQUIRE(log.target->records.size() == 1u);
    soul::log_message const& record = log.target->records[0];
    // With nothing pending, flush sends an empty record at the level of the last stream, carrying
    // both the flush and the restart marks.
    BOOST_TEST(record.text == "");
    BOOST_TEST(record.level == 30);
    BOOST_TEST(record.flush);
    BOOST_TEST(record.restart);
}

BOOST_AUTO_TEST_CASE(flush_without_a_target_consumes_the_restart_mark) {
    captured_output output;
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    // Without a target, flush writes nothing to standard output yet still uses up the mark, as the
    // later record shows.
    logger->restart_before_next_message();
    logger->flush();
    BOOST_TEST(output.text.str() == "");

    auto target = boost::make_shared<recording_target>();
    logger->set_log_target(target);
    logger->stream(soul::level::info) << "x" << std::endl;
    BOOST_REQUIRE(target->records.size() == 1u);
    BOOST_TEST(!target->records[0].restart);
}

BOOST_AUTO_TEST_CASE(sub_loggers_carry_the_path_of_names) {
    auto root = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    auto a = root->create_sublogger("a", soul::level::parent);
    auto b = a->create_sublogger("b", soul::level::parent);
    auto labelled_root = boost::make_shared<soul::line_logger>("root", soul::level::output, test_timer());
    auto c = labelled_root->create_sublogger("c", soul::level::parent);

    // A target installed after the sub-loggers were made reaches them too.
    auto target = boost::make_shared<recording_target>();
    root->set_log_target(target);
    labelled_root->set_log_target(target);
    root->stream(soul::level::info) << "r" << std::endl;
    a->stream(soul::level::info) << "a" << std::endl;
    b->stream(soul::level::info) << "b" << std::endl;
    c->stream(soul::level::info) << "c" << std::endl;

    BOOST_REQUIRE(target->records.size() == 4u);
    BOOST_TEST(target->records[0].labels == "-");
    BOOST_TEST(target->records[1].labels == "a");
    BOOST_TEST(target->records[2].labels == "a,b");
    // Names are joined by commas after the parent's labels, and an unlabelled root adds nothing to
    // them.
    BOOST_TEST(target->records[3].labels == "root,c");
}

BOOST_AUTO_TEST_CASE(levels_of_sub_loggers) {
    auto root = boost::make_shared<soul::line_logger>("", soul::level::trace, test_timer());
    auto inheriting = as_line_logger(root->create_sublogger("i", soul::level::parent));
    auto grandchild = as_line_logger(inheriting->create_sublogger("g", soul::level::parent));
    auto explicit_level = as_line_logger(root->create_sublogger("e", soul::level::warning));
    // soul::level::parent takes the parent's level, 95 here, when the sub-logger is made.
    BOOST_TEST(inheriting->get_accepted_level() == 95);
    BOOST_TEST(inheriting->should_log(soul::level::trace));
    BOOST_TEST(!inheriting->should_log(log_level(96)));
    BOOST_TEST(grandchild->get_accepted_level() == 95);
    BOOST_TEST(explicit_level->get_accepted_level() == 30);

    // set_accepted_level changes only the logger it is called on; sub-loggers keep the level they
    // already hold.
    root->set_accepted_level(soul::level::failure);
    BOOST_TEST(root->get_accepted_level() == 20);
    BOOST_TEST(inheriting->get_accepted_level() == 95);
    BOOST_TEST(explicit_level->get_accepted_level() == 30);

    // With false as the second argument, only the root changes as well.
    root->set_accepted_level(log_level(25), false);
    BOOST_TEST(root->get_accepted_level() == 25);
    BOOST_TEST(inheriting->get_accepted_level() == 95);

    // The descending form sets every sub-logger, including one that was made with an explicit
    // level.
    root->set_accepted_level_descending(soul::level::failure);
    BOOST_TEST(inheriting->get_accepted_level() == 20);
    BOOST_TEST(grandchild->get_accepted_level() == 20);
    BOOST_TEST(explicit_level->get_accepted_level() == 20);
}

// The root does not keep its sub-loggers alive: the middle one expires as soon as its only user
// lets go.
BOOST_AUTO_TEST_CASE(sub_loggers_live_as_long_as_their_users_hold_them) {
    auto root = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    auto first = as_line_logger(root->create_sublogger("first", soul::level::output));
    auto middle = root->create_sublogger("middle", soul::level::output);
    auto last = as_line_logger(root->create_sublogger("last", soul::level::output));
    boost::weak_ptr<soul::logger_base> middle_watch = middle;
    middle.reset();
    BOOST_TEST(middle_watch.expired());

    // The dead entry in the middle of the list is passed over and dropped.
    root->set_accepted_level_descending(soul::level::error);
    BOOST_TEST(first->get_accepted_level() == 10);
    BOOST_TEST(last->get_accepted_level() == 10);
    // A second walk, after the dead entry is gone, still reaches the last sub-logger.
    root->set_accepted_level_descending(log_level(11));
    BOOST_TEST(last->get_accepted_level() == 11);
}

namespace {

// Sub-loggers made in order and let go in another: the list keeps the live ones, in the order
// made, whatever the order of their ends.
struct sublogger_order_case {
    const char* name;
    int made;
    std::vector<int> ended;  // indexes, in the order the sub-loggers end
};

// Names each data case in the test report.
std::ostream& operator<<(std::ostream& out, sublogger_order_case const& c) {
    return out << c.name;
}

// Every ended index is below made and appears at most once, so each std::find below hits.
const sublogger_order_case sublogger_order_cases[] = {
    {"none ends", 3, {}},
    {"the first ends", 3, {0}},
    {"the last ends", 3, {2}},
    {"one in the middle ends", 5, {2}},
    {"all end in the order made", 4, {0, 1, 2, 3}},
    {"all end in reverse", 4, {3, 2, 1, 0}},
    {"all end in a mixed order", 6, {3, 0, 5, 1, 4, 2}},
    {"the ends of some interleave", 6, {4, 1, 2}},
};

}  // namespace

BOOST_DATA_TEST_CASE(sub_loggers_leave_the_list_when_they_end_in_any_order,
                     boost::unit_test::data::make(sublogger_order_cases), c) {
    std::vector<boost::shared_ptr<soul::line_logger>> made;
    auto root = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    for (int i = 0; i < c.made; ++i)
        made.push_back(as_line_logger(root->create_sublogger(std::to_string(i), soul::level::output)));
    std::vector<boost::shared_ptr<soul::line_logger>> alive = made;
    for (int index : c.ended) {
        // alive mirrors the list the root should keep, in the order the sub-loggers were made.
        alive.erase(std::find(alive.begin(), alive.end(), made[static_cast<std::size_t>(index)]));
        made[static_cast<std::size_t>(index)].reset();
        // Ended is gone from the list at once: nothing waits for a later walk.
        BOOST_TEST(root->sublogger_count() == alive.size());
    }
    // A level set for all reaches exactly those alive, and a sub-logger made now joins them.
    root->set_accepted_level_descending(soul::level::error);
    for (auto const& sublogger : alive) BOOST_TEST(sublogger->get_accepted_level() == 10);
    // A sub-logger made after some have ended joins the list and the count.
    alive.push_back(as_line_logger(root->create_sublogger("late", soul::level::output)));
    BOOST_TEST(root->sublogger_count() == alive.size());
    root->set_accepted_level_descending(log_level(12));
    for (auto const& sublogger : alive) BOOST_TEST(sublogger->get_accepted_level() == 12);
    // A sub-logger that outlives its parent ends cleanly.
    root.reset();
    alive.clear();
    made.clear();
}

// With no target, records are written to std::cout, filtered by level like any other record.
BOOST_AUTO_TEST_CASE(without_a_target_records_go_to_standard_output) {
    captured_output output;
    auto root = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    root->stream(soul::level::info) << "x" << std::endl;
    root->stream(soul::level::incoming) << "dropped" << std::endl;
    root->create_sublogger("a", soul::level::parent)->stream(soul::level::error) << "y" << std::endl;
    // Each line is the level number, the labels in brackets and the text; the incoming record is
    // filtered out at output level.
    BOOST_TEST(output.text.str() == "40 [-] x\n10 [a] y\n");
}

BOOST_AUTO_TEST_CASE(a_logger_without_a_timer_makes_one) {
    // A null timer makes the logger create its own, which get_shared_timer then returns.
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, boost::shared_ptr<soul::timer>());
    BOOST_REQUIRE(logger->get_shared_timer());
    auto target = boost::make_shared<recording_target>();
    logger->set_log_target(target);
    boost::xtime before = soul::xtime_now();
    logger->stream(soul::level::info) << "x" << std::endl;
    BOOST_REQUIRE(target->records.size() == 1u);
    // Stamped from the family's clock, which reads like the wall clock.
    BOOST_TEST(target->records[0].time.sec >= before.sec);
    BOOST_TEST(target->records[0].time.sec <= before.sec + 60);
}

BOOST_AUTO_TEST_CASE(a_failing_target_reaches_the_writer_and_the_logger_goes_on) {
    struct throwing_target : soul::log_message_stream_base {
        void write_message(soul::log_message&) override { throw std::runtime_error("target failed"); }
    };
    recorded_logger log;
    log.logger->set_log_target(boost::make_shared<throwing_target>());
    // The exception comes out of the line end that sends the record.
    BOOST_CHECK_THROW(log.logger->stream(soul::level::info) << "x" << std::endl, std::runtime_error);

    // Putting back a working target is enough for later records to arrive.
    log.logger->set_log_target(log.target);
    log.logger->stream(soul::level::info) << "y" << std::endl;
    BOOST_TEST(log.target->texts() == std::vector<std::string>{"y"}, boost::test_tools::per_element());
}

BOOST_AUTO_TEST_CASE(captured_standard_streams_become_records) {
    standard_streams_guard original;
    recorded_logger log("root", 50);
    // Each captured stream becomes a sub-logger under the root's labels, with its own level.
    log.logger->hijack_standard_streams();
    std::cout << "to out" << std::endl;
    std::clog << "to log" << std::endl;
    std::cerr << "to err" << std::endl;
    log.logger->free_hijacked_streams();

    BOOST_TEST(std::cout.rdbuf() == original.output);
    BOOST_TEST(std::clog.rdbuf() == original.clog);
    BOOST_TEST(std::cerr.rdbuf() == original.error);
    BOOST_REQUIRE(log.target->records.size() == 3u);
    struct expected_type {
        std::string text;
        std::string labels;
        int level;
    };
    // std::cout records at 50, which the accepted level 50 just lets through; clog records at 40
    // and cerr at 10.
    std::vector<expected_type> const expected{
        {"to out", "root,out", 50}, {"to log", "root,log", 40}, {"to err", "root,err", 10}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        BOOST_TEST_CONTEXT("record " << i) {
            BOOST_TEST(log.target->records[i].text == expected[i].text);
            BOOST_TEST(log.target->records[i].labels == expected[i].labels);
            BOOST_TEST(log.target->records[i].level == expected[i].level);
        }
    }
}

// An unlabelled root gives captured output the label "out", not "-,out".
BOOST_AUTO_TEST_CASE(captured_output_of_a_root_without_labels_is_labelled_out) {
    standard_streams_guard original;
    recorded_logger log;
    log.logger->hijack_standard_streams();
    std::cout << "x" << std::endl;
    log.logger->free_hijacked_streams();
    BOOST_REQUIRE(log.target->records.size() == 1u);
    // The level is 50, the same as for a labelled root.
    BOOST_TEST(log.target->records[0].labels == "out");
    BOOST_TEST(log.target->records[0].level == 50);
}

// Without a target, captured records go in the fallback format to the buffer std::cout had before
// the capture.
BOOST_AUTO_TEST_CASE(a_capture_without_a_target_writes_to_the_earlier_output) {
    captured_output output;
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    logger->hijack_standard_streams();
    std::cout << "x" << std::endl;
    std::clog << "y" << std::endl;
    std::cerr << "z" << std::endl;
    logger->free_hijacked_streams();
    BOOST_TEST(output.text.str() == "50 [out] x\n40 [log] y\n10 [err] z\n");
    // Freeing the capture puts back the string buffer that was installed before it.
    BOOST_TEST(std::cout.rdbuf() == output.text.rdbuf());
}

// A second capture replaces the first: freeing it restores the original buffers, not the ones made
// by the first capture.
BOOST_AUTO_TEST_CASE(a_second_capture_replaces_the_first) {
    standard_streams_guard original;
    recorded_logger log;
    log.logger->hijack_standard_streams();
    log.logger->hijack_standard_streams();
    BOOST_TEST(std::cout.rdbuf() != original.output);
    std::cout << "x" << std::endl;
    std::cerr << "y" << std::endl;
    log.logger->free_hijacked_streams();

    BOOST_TEST(std::cout.rdbuf() == original.output);
    BOOST_TEST(std::clog.rdbuf() == original.clog);
    BOOST_TEST(std::cerr.rdbuf() == original.error);
    BOOST_REQUIRE(log.target->records.size() == 2u);
    BOOST_TEST(log.target->records[0].labels == "out");
    BOOST_TEST(log.target->records[0].text == "x");
    BOOST_TEST(log.target->records[1].labels == "err");
    BOOST_TEST(log.target->records[1].text == "y");
}

BOOST_AUTO_TEST_CASE(a_target_that_logs_while_writing_gets_separate_records) {
    // Like a file target that writes a header to the captured clog when a record starts a new file.
    struct clog_writing_target : recording_target {
        void write_message(soul::log_message& message) override {
            records.push_back(message);
            if (message.text == "trigger") std::clog << "nested" << std::endl;
        }
    };
    standard_streams_guard original;
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    auto target = boost::make_shared<clog_writing_target>();
    logger->set_log_target(target);
    logger->hijack_standard_streams();
    // The first write sends "trigger" whole; the second write holds two lines, and the nested
    // record must land between them.
    std::clog << "trigger" << std::endl;
    std::clog << "trigger\nafter\n";
    logger->free_hijacked_streams();
    BOOST_TEST(target->texts() == (std::vector<std::string>{"trigger", "nested", "trigger", "nested", "after"}),
               boost::test_tools::per_element());
}

// Same check when the target writes through the logger that is calling it, not through a captured
// stream.
BOOST_AUTO_TEST_CASE(a_target_that_logs_through_the_same_logger_gets_separate_records) {
    struct self_logging_target : recording_target {
        void write_message(soul::log_message& message) override {
            records.push_back(message);
            if (message.text == "trigger") logger->stream(soul::level::info) << "nested" << std::endl;
        }
        soul::line_logger* logger = nullptr;
    };
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, test_timer());
    auto target = boost::make_shared<self_logging_target>();
    target->logger = logger.get();
    logger->set_log_target(target);
    // "nested" comes between "trigger" and "after", so the line in progress is not mixed with the
    // nested write.
    logger->stream(soul::level::info) << "trigger\nafter\n";
    BOOST_TEST(target->texts() == (std::vector<std::string>{"trigger", "nested", "after"}),
               boost::test_tools::per_element());
}

// Four threads write 500 lines each to captured std::cerr, and every line must arrive as one whole
// record.
BOOST_AUTO_TEST_CASE(threads_writing_to_captured_cerr_each_get_whole_records) {
    constexpr int thread_count = 4;
    constexpr int lines_per_thread = 500;
    standard_streams_guard original;
    recorded_logger log;
    log.logger->hijack_standard_streams();
    std::vector<std::thread> writers;
    for (int t = 0; t < thread_count; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < lines_per_thread; ++i) {
                std::cerr << "thread " << t << " line " << i << " end";
                // Odd lines end with std::endl and even lines with a bare '\n', so both ways of
                // ending a record are tried together.
                if (i % 2)
                    std::cerr << std::endl;
                else
                    std::cerr << '\n';
            }
        });
    }
    for (auto& writer : writers) writer.join();
    log.logger->free_hijacked_streams();

    BOOST_REQUIRE(log.target->records.size() == static_cast<std::size_t>(thread_count * lines_per_thread));
    std::vector<int> next_line(thread_count, 0);
    int bad_records = 0;
    for (auto const& record : log.target->records) {
        std::istringstream fields(record.text);
        std::string thread_word, line_word, end_word;
        int t = -1, i = -1;
        fields >> thread_word >> t >> line_word >> i >> end_word;
        bool const whole = thread_word == "thread" && line_word == "line" && end_word == "end" && fields.eof() &&
                           t >= 0 && t < thread_count && record.level == 10 && record.labels == "err";
        // next_line holds, for each thread, the line number expected next, so a line out of order
        // within a thread counts as bad, as does a torn one.
        if (!whole || next_line[t] != i) {
            if (++bad_records <= 5) BOOST_ERROR("torn or out-of-order record: " << record.text);
            continue;
        }
        ++next_line[t];
    }
    BOOST_TEST(bad_records == 0);
}
