// The log stream switch: std::clog's text goes to the redirect installed last that is still
// there, whatever order they are removed in, then to the buffer std::clog had before; a buffer
// given to std::clog meanwhile becomes that earlier buffer at the next install; a flush reaches
// the destination.
#include <boost/test/unit_test.hpp>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "soul/log/log_stream_switch.hpp"

namespace {

// std::clog's buffer at the start; each case gives it back, not the switch.
std::streambuf* const standard_clog = std::clog.rdbuf();

struct flush_counter : std::stringbuf {
    int syncs = 0;
    int sync() override {
        ++syncs;
        return 0;
    }
};

}  // namespace

BOOST_AUTO_TEST_CASE(text_goes_to_the_last_redirect_left_then_to_the_earlier_buffer) {
    soul::log_stream_switch& the_switch = soul::log_stream_switch::instance();
    std::stringbuf earlier, a, b, c;
    std::stringbuf* const by_name[] = {&earlier, &a, &b, &c};
    const struct {
        const char* step;
        char install, remove;  // a, b or c; 0 for none
        int destination;       // index into by_name
    } steps[] = {
        {"a installed", 'a', 0, 1},
        {"b installed", 'b', 0, 2},
        {"c installed", 'c', 0, 3},
        {"b removed from the middle", 0, 'b', 3},
        {"c removed", 0, 'c', 1},
        {"b installed again", 'b', 0, 2},
        {"a removed from below", 0, 'a', 2},
        {"b removed", 0, 'b', 0},
        {"a removed twice", 0, 'a', 0},
    };
    std::clog.rdbuf(&earlier);
    for (auto const& step : steps) {
        if (step.install) the_switch.install(by_name[step.install - 'a' + 1]);
        if (step.remove) the_switch.remove(by_name[step.remove - 'a' + 1]);
        for (auto* buffer : by_name) buffer->str("");
        std::clog << step.step;
        std::clog.put('.');
        for (int i = 0; i < 4; ++i)
            BOOST_TEST(by_name[i]->str() == (i == step.destination ? std::string(step.step) + "." : ""),
                       step.step << ": buffer " << i);
    }
    BOOST_TEST(std::clog.rdbuf() == &the_switch);
    std::clog.rdbuf(standard_clog);
}

BOOST_AUTO_TEST_CASE(a_buffer_given_to_clog_meanwhile_takes_the_text_when_no_redirect_is_left) {
    soul::log_stream_switch& the_switch = soul::log_stream_switch::instance();
    std::stringbuf first, second;
    flush_counter redirect;
    std::clog.rdbuf(&first);
    the_switch.install(&redirect);
    the_switch.remove(&redirect);
    std::clog.rdbuf(&second);
    the_switch.install(&redirect);
    std::clog << "to the redirect" << std::flush;
    BOOST_TEST(redirect.str() == "to the redirect");
    BOOST_TEST(redirect.syncs >= 1);
    the_switch.remove(&redirect);
    std::clog << "to the second";
    BOOST_TEST(second.str() == "to the second");
    BOOST_TEST(first.str() == "");
    std::clog.rdbuf(standard_clog);
}
