#include <boost/test/unit_test.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/object_name.hpp"
#include "channels/reopening_channel.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A channel whose file a test cuts.
struct fake_channel {
    std::string lost;
    std::string lost_object() const { return lost; }
};

// A reader's channel over a script of attempts: each attempt takes the next outcome (a text to
// fail with, or "" to open), and every report is kept.
struct reader {
    std::vector<std::string> outcomes;
    std::size_t attempts = 0;
    std::vector<std::string> said;

    std::unique_ptr<reopening_channel<fake_channel>> make(clock_type::time_point now) {
        return std::make_unique<reopening_channel<fake_channel>>(
            [this]() -> std::unique_ptr<fake_channel> {
                const std::string outcome = attempts < outcomes.size() ? outcomes[attempts] : "";
                ++attempts;
                if (outcome == "lasting") throw object_error("Couldn't create event named a\\b", ERROR_INVALID_NAME);
                if (!outcome.empty()) throw object_error(outcome, ERROR_FILE_NOT_FOUND);
                return std::make_unique<fake_channel>();
            },
            [this](std::string const& reason) { said.push_back(reason); }, now);
    }
};

}  // namespace

// While the channel cannot be opened, an attempt is made at most once a retry interval, however
// often the reader looks, and each spell without a channel is reported once, by its first reason.
BOOST_AUTO_TEST_CASE(a_channel_that_cannot_be_opened_is_tried_once_an_interval_and_reported_once_a_spell) {
    const clock_type::time_point start{};
    const struct {
        const char* name;
        std::vector<std::string> outcomes;
        int looks;             // looks, 10 ms apart
        std::size_t attempts;  // made by then
        bool open;             // at the end
        std::vector<std::string> said;
    } rows[] = {
        {"opened at once", {""}, 300, 1, true, {}},
        {"never opened in 2.99 s", {"missing", "missing", "missing", "missing"}, 300, 3, false, {"missing"}},
        {"opened at the third attempt", {"missing", "busy", ""}, 300, 3, true, {"missing"}},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            reader r{row.outcomes, 0, {}};
            auto channel = r.make(start);
            for (int look = 0; look < row.looks; ++look) channel->get(start + milliseconds(10 * look));
            BOOST_TEST(r.attempts == row.attempts);
            BOOST_TEST((channel->current() != nullptr) == row.open);
            BOOST_TEST(r.said == row.said, boost::test_tools::per_element());
        }
    }
}

// A channel whose file was cut is let go and reported once with the words the service uses; the
// next attempt comes an interval later, and a new spell after a success is reported again.
BOOST_AUTO_TEST_CASE(a_channel_whose_file_was_cut_is_let_go_and_opened_anew) {
    const clock_type::time_point start{};
    reader r{{"", "cut short", "cut short", "", "missing"}, 0, {}};
    auto channel = r.make(start);
    BOOST_REQUIRE(channel->get(start) != nullptr);
    channel->current()->lost = "memnews";
    BOOST_TEST(channel->get(start + milliseconds(10)) == nullptr);
    BOOST_TEST(r.attempts == 1u);
    BOOST_TEST(channel->get(start + milliseconds(1009)) == nullptr);
    BOOST_TEST(r.attempts == 1u);  // not before the interval
    BOOST_TEST(channel->get(start + milliseconds(1010)) == nullptr);
    BOOST_TEST(r.attempts == 2u);                                     // at its end: an attempt, failed
    BOOST_TEST(channel->get(start + milliseconds(2010)) == nullptr);  // another
    BOOST_TEST(channel->get(start + milliseconds(3010)) != nullptr);
    BOOST_TEST(r.attempts == 4u);
    BOOST_TEST(r.said == std::vector<std::string>{lost_object_text("memnews")}, boost::test_tools::per_element());
    BOOST_TEST(r.said[0] ==
               "The ticker's object memnews lost its file: another process cut it short. Delete the ticker and add it "
               "again.");

    // Not lost: kept. Lost again: a new spell, reported again.
    BOOST_TEST(!channel->drop_if_lost(start + milliseconds(3020)));
    channel->current()->lost = "sectionsnews";
    BOOST_TEST(channel->drop_if_lost(start + milliseconds(3030)));
    BOOST_TEST(r.said.size() == 2u);
    BOOST_TEST(r.said.back() == lost_object_text("sectionsnews"));
}

// A name the system refuses is refused for good: the first attempt throws instead of waiting.
BOOST_AUTO_TEST_CASE(a_name_the_system_refuses_leaves_at_the_first_attempt) {
    reader r{{"lasting"}, 0, {}};
    BOOST_CHECK_THROW(r.make(clock_type::time_point{}), object_error);
    BOOST_TEST(r.said.empty());
}
