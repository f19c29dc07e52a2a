#include "element_actions.hpp"

#include "cue_design.hpp"
#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <boost/test/unit_test.hpp>

namespace {

// An element whose container carries a Vellacue function, and a ticker with or without an
// element at hand.
struct actions_fixture {
    int scene, box, cue;
    boost::shared_ptr<Element> element{new Element};
    // The source "(D)" has an element waiting, while the empty text has none; which one countDown
    // is given decides whether a countdown may end.
    std::unique_ptr<ElementSource> with_element{new StaticSource("(D)")};
    std::unique_ptr<ElementSource> empty{new StaticSource("")};

    actions_fixture() {
        nuvhost::reset();
        define_vellacue();
        scene = nuvhost::add_scene("main");
        box = nuvhost::add_container(scene, "D");
        // The cue starts with after-delay action 0 and delay 0, so each case sets the fields it
        // needs before it makes its ElementActions.
        cue = add_cue(box, 0, 0);
        element->container = nuvutil::container(box);
    }
    ~actions_fixture() { nuvhost::reset(); }

    std::string director(const std::string& name, const std::string& from, const std::string& to) {
        return director_command(scene, name, from, to);
    }
    const std::vector<std::string>& commands() { return nuvhost::the_record().commands; }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(element_actions, actions_fixture)

BOOST_AUTO_TEST_CASE(a_delay_closes_the_feeding_from_placement_to_its_end) {
    nuvhost::set_int_field(cue, "AFTER_DELAY_ACTION", 1);
    nuvhost::set_int_field(cue, "DELAY", 3);
    ElementActions actions;
    BOOST_CHECK(actions.hasVellacue(element->container));
    actions.startDelay(element);
    // startDelay loads DELAY into the countdown but does not count; counting starts only at
    // runOnInside.
    BOOST_CHECK_EQUAL(actions.countdown(), 3);
    BOOST_CHECK(!actions.counting());
    actions.countDown(1, with_element.get());  // not counting before the on-inside moment
    BOOST_CHECK_EQUAL(actions.countdown(), 3);

    actions.runOnInside(element);
    BOOST_REQUIRE_EQUAL(commands().size(), 1u);
    BOOST_CHECK_EQUAL(commands()[0], director("In", "a", "b"));
    actions.countDown(1, with_element.get());
    actions.countDown(1, with_element.get());
    // Two steps after the on-inside moment take the countdown from 3 through 2 to 1.
    BOOST_CHECK_EQUAL(actions.countdown(), 1);
    // At the end, without an element waiting (or without a source), the action waits.
    actions.countDown(1, empty.get());
    BOOST_CHECK_EQUAL(actions.countdown(), 1);
    actions.countDown(1, nullptr);
    BOOST_CHECK_EQUAL(actions.countdown(), 1);
    BOOST_CHECK_EQUAL(commands().size(), 1u);
    actions.countDown(1, with_element.get());
    BOOST_CHECK_EQUAL(actions.countdown(), 0);
    BOOST_CHECK(!actions.counting());
    BOOST_REQUIRE_EQUAL(commands().size(), 2u);
    BOOST_CHECK_EQUAL(commands()[1], director("Out", "c", "d"));
}

BOOST_AUTO_TEST_CASE(no_delay_is_armed_without_an_after_delay_action_or_with_delay_zero) {
    struct row {
        int action, delay;
    } rows[] = {{0, 50}, {1, 0}, {2, 50}};
    for (const row& r : rows) {
        BOOST_TEST_CONTEXT(r.action << " " << r.delay) {
            nuvhost::set_int_field(cue, "AFTER_DELAY_ACTION", r.action);
            nuvhost::set_int_field(cue, "DELAY", r.delay);
            // Cleared for each row, so the count of 1 below is this row's on-inside command alone.
            nuvhost::the_record().commands.clear();
            ElementActions actions;
            actions.startDelay(element);
            actions.runOnInside(element);
            BOOST_CHECK(!actions.counting());
            BOOST_CHECK(actions.countdown() <= 0);
            // Sixty steps outrun the delay of 50, so an armed countdown would have ended and sent
            // a second command.
            for (int i = 0; i < 60; ++i) actions.countDown(1, with_element.get());
            BOOST_CHECK_EQUAL(commands().size(), 1u);  // the on-inside director only
        }
    }
}

// A second element that comes inside while the delay runs takes the first one's place: the
// countdown goes on, and at its end the second element's after-delay action runs, or none when
// it has none.
BOOST_AUTO_TEST_CASE(the_last_element_inside_decides_the_after_delay_action) {
    nuvhost::set_int_field(cue, "AFTER_DELAY_ACTION", 1);
    nuvhost::set_int_field(cue, "DELAY", 5);
    const struct {
        const char* name;
        int action;
        std::vector<std::string> after;  // the command at the end of the delay
    } rows[] = {
        {"with an after-delay action", 1, {"0 #" + std::to_string(scene) + "*STAGE*DIRECTOR*Second GOTO_VOLN $c $d"}},
        {"without", 0, {}}};
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            boost::shared_ptr<Element> second(new Element);
            second->container = nuvutil::container(nuvhost::add_container(scene, "E"));
            // The second cue's own delay of 50 is not used: the countdown keeps running from the
            // first element's 5.
            add_cue(second->container.id(), row.action, 50, "Second");
            ElementActions actions;
            actions.startDelay(element);
            actions.runOnInside(element);
            actions.countDown(1, with_element.get());
            actions.countDown(1, with_element.get());
            // Trace: 5 became 3 after two steps; the second element leaves 3 and counting, two
            // more steps reach 1 with no command, and the third reaches 0.
            actions.runOnInside(second);
            BOOST_CHECK(actions.counting());
            BOOST_CHECK_EQUAL(actions.countdown(), 3);
            // Clearing here drops the second element's on-inside command, so only what the
            // countdown's end sends is compared below.
            nuvhost::the_record().commands.clear();
            for (int i = 0; i < 2; ++i) actions.countDown(1, with_element.get());
            BOOST_CHECK(nuvhost::the_record().commands.empty());
            actions.countDown(1, with_element.get());
            BOOST_CHECK_EQUAL(actions.countdown(), 0);
            BOOST_CHECK(!actions.counting());
            BOOST_CHECK(commands() == row.after);
        }
    }
}

BOOST_AUTO_TEST_CASE(a_container_without_vellacue_has_no_actions) {
    ElementActions actions;
    // A fresh container with no functions at all.
    BOOST_CHECK(!actions.hasVellacue(nuvutil::container(nuvhost::add_container(scene, "plain"))));
}

BOOST_AUTO_TEST_SUITE_END()
