/*
 * The same three checks on soul/logger_base.hpp with raw levels: levels up to 50 are accepted,
 * levels below 40 go to std::cerr and the rest to std::clog, and a sublogger is a new default
 * logger that refuses 95.
 */
#include <boost/test/unit_test.hpp>

#include <iostream>
#include <typeinfo>

#include "soul/logger_base.hpp"

BOOST_AUTO_TEST_CASE(default_logger_accepts_levels_up_to_fifty)
{
    soul::logger_base logger;
    struct case_type
    {
        int level;
        bool accepted;
    };
    for (case_type const c : {case_type{-1, true}, case_type{10, true}, case_type{50, true}, case_type{51, false},
                              case_type{100, false}})
    {
        BOOST_TEST_CONTEXT("level " << c.level)
        BOOST_TEST(logger.should_log(log_level(c.level)) == c.accepted);
    }
}

BOOST_AUTO_TEST_CASE(default_logger_sends_errors_to_cerr_and_the_rest_to_clog)
{
    soul::logger_base logger;
    // The pair 39 and 40 pins the boundary between cerr and clog.
    BOOST_TEST(&logger.stream(log_level(10)) == &std::cerr);
    BOOST_TEST(&logger.stream(log_level(39)) == &std::cerr);
    BOOST_TEST(&logger.stream(log_level(40)) == &std::clog);
    BOOST_TEST(&logger.stream(log_level(95)) == &std::clog);
}

BOOST_AUTO_TEST_CASE(default_logger_hands_out_new_default_loggers)
{
    soul::logger_base logger;
    boost::shared_ptr<soul::logger_base> sublogger = logger.create_sublogger("x", log_level(95));
    BOOST_REQUIRE(sublogger);
    BOOST_TEST(sublogger.get() != &logger);
    BOOST_TEST((typeid(*sublogger) == typeid(soul::logger_base)));
    // Passing 95 to create_sublogger does not make the sublogger accept 95.
    BOOST_TEST(!sublogger->should_log(log_level(95)));
}
