/*
 * Tests of the per-thread logger context, checked only through get_logger_context and
 * scoped_logger_context. Each thread starts from its own default logger. A guard makes its logger
 * the top for its scope, and ending the scope brings back the logger that was below it. A push on
 * one thread is never seen by another thread.
 */
#include <boost/test/unit_test.hpp>

#include <thread>
#include <typeinfo>

#include <boost/make_shared.hpp>
#include <boost/thread/barrier.hpp>

#include "soul/log/logger_context.hpp"

// The new thread reads the context twice. Getting the same pointer both times shows that repeated
// calls on one thread hand back one kept default logger.
BOOST_AUTO_TEST_CASE(a_fresh_thread_sees_a_default_logger) {
    boost::shared_ptr<soul::logger_base> seen;
    bool same_twice = false;
    std::thread([&] {
        seen = soul::get_logger_context();
        same_twice = soul::get_logger_context() == seen;
    }).join();
    BOOST_REQUIRE(seen);
    BOOST_TEST((typeid(*seen) == typeid(soul::logger_base)));
    BOOST_TEST(same_twice);
}

// Guards behave as a stack: once the inner guard's scope ends, the top must be outer again, not
// bottom. Once both scopes end, it must be the thread's starting logger.
BOOST_AUTO_TEST_CASE(nested_guards_restore_the_previous_top) {
    boost::shared_ptr<soul::logger_base> const bottom = soul::get_logger_context();
    auto const outer = boost::make_shared<soul::logger_base>();
    auto const inner = boost::make_shared<soul::logger_base>();
    {
        soul::scoped_logger_context outer_guard(outer);
        BOOST_TEST(soul::get_logger_context() == outer);
        {
            soul::scoped_logger_context inner_guard(inner);
            BOOST_TEST(soul::get_logger_context() == inner);
        }
        BOOST_TEST(soul::get_logger_context() == outer);
    }
    BOOST_TEST(soul::get_logger_context() == bottom);
}

BOOST_AUTO_TEST_CASE(threads_do_not_see_each_others_pushes) {
    auto const first_logger = boost::make_shared<soul::logger_base>();
    auto const second_logger = boost::make_shared<soul::logger_base>();
    // Each barrier needs both threads. The first makes both threads push before either reads. The
    // second keeps both guards alive until both have read, so every read happens while the other
    // thread's push is in force.
    boost::barrier both_pushed(2);
    boost::barrier both_checked(2);
    boost::shared_ptr<soul::logger_base> first_saw, second_saw;

    std::thread first([&] {
        soul::scoped_logger_context guard(first_logger);
        both_pushed.wait();
        first_saw = soul::get_logger_context();
        both_checked.wait();
    });
    std::thread second([&] {
        soul::scoped_logger_context guard(second_logger);
        both_pushed.wait();
        second_saw = soul::get_logger_context();
        both_checked.wait();
    });
    first.join();
    second.join();

    BOOST_TEST(first_saw == first_logger);
    BOOST_TEST(second_saw == second_logger);
    // After both joins, the main thread's own context must be neither pushed logger.
    BOOST_TEST(soul::get_logger_context() != first_logger);
    BOOST_TEST(soul::get_logger_context() != second_logger);
}
