/*
 * Tests of logger_base's defaults and of the SOUL_LOG macro. The default logger accepts levels up
 * to 50, sends error and level 39 to std::cerr and info and trace to std::clog, and gives a fresh
 * default logger as a sublogger. counting_logger overrides should_log and stream, so the macro
 * tests can see whether a record's operands were evaluated, how often a stream was fetched and
 * what text reached it.
 */
#include <boost/test/unit_test.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <typeinfo>

#include <boost/make_shared.hpp>

#include "soul/log/logger_base.hpp"

// Negative levels are accepted, and the pair 50 and 51 pins the cutoff as inclusive at 50.
BOOST_AUTO_TEST_CASE(default_logger_accepts_levels_up_to_fifty) {
    soul::logger_base logger;
    struct case_type {
        int level;
        bool accepted;
    };
    for (case_type const c :
         {case_type{-1, true}, case_type{10, true}, case_type{50, true}, case_type{51, false}, case_type{100, false}}) {
        // The context puts the level into any failure message, so a failing row can be told apart.
        BOOST_TEST_CONTEXT("level " << c.level)
        BOOST_TEST(logger.should_log(log_level(c.level)) == c.accepted);
    }
}

BOOST_AUTO_TEST_CASE(default_logger_sends_errors_to_cerr_and_the_rest_to_clog) {
    soul::logger_base logger;
    BOOST_TEST(&logger.stream(soul::level::error) == &std::cerr);
    BOOST_TEST(&logger.stream(log_level(39)) == &std::cerr);
    BOOST_TEST(&logger.stream(soul::level::info) == &std::clog);
    BOOST_TEST(&logger.stream(soul::level::trace) == &std::clog);
}

BOOST_AUTO_TEST_CASE(default_logger_hands_out_new_default_loggers) {
    soul::logger_base logger;
    boost::shared_ptr<soul::logger_base> sublogger = logger.create_sublogger("x", soul::level::trace);
    BOOST_REQUIRE(sublogger);
    BOOST_TEST(sublogger.get() != &logger);
    BOOST_TEST((typeid(*sublogger) == typeid(soul::logger_base)));
    // The level passed to create_sublogger does not widen what the new logger takes: it is a plain
    // default logger and still refuses trace.
    BOOST_TEST(!sublogger->should_log(soul::level::trace));
}

namespace {

// Takes the levels up to its own; keeps what is written and counts the streams it hands out.
class counting_logger : public soul::logger_base {
public:
    explicit counting_logger(log_level accepted) : accepted_(accepted) {}
    // accepted_ is the highest level taken, so a logger built with warning refuses info, as the
    // "level off" case relies on.
    bool should_log(log_level level) const override { return level <= accepted_; }
    // Each fetch is counted, so a test can check the stream was asked for once per written record
    // and never for a dropped one.
    std::ostream& stream(log_level) override {
        ++streams;
        return text;
    }

    std::ostringstream text;
    int streams = 0;

private:
    log_level accepted_;
};

// Reset before each case and raised only by counted, so it shows whether the macro evaluated the
// streamed operands at all.
int built = 0;

// A part of a record that counts how often it was built.
std::string counted(std::string const& part) {
    ++built;
    return part;
}

}  // namespace

// Only the "level on" case evaluates counted("record") and writes "record\n". A null logger and a
// logger that refuses info both leave built at 0.
BOOST_AUTO_TEST_CASE(the_guard_builds_a_record_only_for_a_set_logger_that_takes_the_level) {
    struct case_type {
        const char* name;
        bool set;
        log_level accepted;
        bool written;
    };
    for (case_type const c : {case_type{"no logger", false, soul::level::dump, false},
                              case_type{"level off", true, soul::level::warning, false},
                              case_type{"level on", true, soul::level::info, true}}) {
        BOOST_TEST_CONTEXT(c.name) {
            boost::shared_ptr<counting_logger> logger;
            // Left null when set is false, so the macro must cope with an empty shared_ptr without
            // touching it.
            if (c.set) logger = boost::make_shared<counting_logger>(c.accepted);
            built = 0;
            SOUL_LOG(logger, soul::level::info) << counted("record") << "\n";
            BOOST_TEST(built == (c.written ? 1 : 0));
            // A null logger has no counters to read; built == 0 alone covers that case.
            if (logger) {
                BOOST_TEST(logger->streams == (c.written ? 1 : 0));
                BOOST_TEST(logger->text.str() == (c.written ? "record\n" : ""));
            }
        }
    }
}

// SOUL_LOG is the whole body of an unbraced if, so the else must bind to the test's if and not to
// any if inside the macro. A true condition never takes the else, whether the level is accepted
// ("taken\n" written) or refused (nothing written). A false condition takes it.
BOOST_AUTO_TEST_CASE(an_else_after_the_guard_belongs_to_the_callers_if) {
    struct case_type {
        bool condition;
        log_level accepted;
        bool else_taken;
        const char* text;
    };
    for (case_type const c :
         {case_type{true, soul::level::trace, false, "taken\n"}, case_type{true, soul::level::error, false, ""},
          case_type{false, soul::level::trace, true, ""}}) {
        BOOST_TEST_CONTEXT("condition " << c.condition << ", accepted level " << int(c.accepted)) {
            auto logger = boost::make_shared<counting_logger>(c.accepted);
            bool else_taken = false;
            if (c.condition)
                SOUL_LOG(logger, soul::level::info) << "taken\n";
            else
                else_taken = true;
            BOOST_TEST(else_taken == c.else_taken);
            BOOST_TEST(logger->text.str() == c.text);
        }
    }
}
