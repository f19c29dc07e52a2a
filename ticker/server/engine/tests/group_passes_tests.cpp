#include <boost/test/unit_test.hpp>

#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "support/recording_logger.hpp"
#include "controllable_clock.hpp"
#include "fake_karvex_client.hpp"
#include "channels/channel_names.hpp"
#include "channels/element_record.hpp"
#include "channels/element_record_reader.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/ticker_group.hpp"

namespace {

const std::int64_t t = 5000000000LL;

struct passes_fixture {
    controllable_clock clock;
    boost::shared_ptr<fake_karvex_client> client = boost::make_shared<fake_karvex_client>();
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    boost::shared_ptr<KarvexTickerManager> manager = boost::make_shared<KarvexTickerManager>(client, logger);

    boost::shared_ptr<TickerGroup> parsed(std::string const& document, bool ignore_inactive = false) {
        const boost::shared_ptr<TickerGroup> group = make_ticker_group(manager, "g", logger, ignore_inactive);
        BOOST_REQUIRE(group->ParseXML(document));
        return group;
    }
};

// The keys the rest of the current pass hands out (bounded, so a fault cannot hang the test).
std::string rest_of_pass(TickerGroup& group) {
    std::string keys;
    TickerElement element;
    for (int taken = 0; taken < 100 && group.HasNextElement(); ++taken) {
        if (!group.GetNextElement(element)) {
            keys += "!";  // claimed an element and handed out none
            continue;
        }
        keys += element.GetIndex();
    }
    return keys;
}

// A new pass, whole: its keys, or "-" when the group refused to start one.
std::string pass(TickerGroup& group) {
    if (!group.StartRound()) return "-";
    return rest_of_pass(group);
}

std::string passes(TickerGroup& group, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += (i ? "|" : "") + pass(group);
    return result;
}

std::string elements_xml(std::string const& keys, std::string const& extra = "") {
    std::string xml;
    for (char key : keys) xml += "<element key=\"" + std::string(1, key) + "\"" + extra + "/>";
    return xml;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(passes_table, passes_fixture) {
    struct {
        const char* name;
        std::string document;
        int count;
        std::string expected;
    } const cases[] = {
        {"a plain group hands out each element once per pass", "<group>" + elements_xml("abc") + "</group>", 3,
         "abc|abc|abc"},
        {"chunking 2 continues where the last pass stopped",
         "<group chunking=\"2\">" + elements_xml("abc") + "</group>", 3, "ab|ca|bc"},
        {"chunking above the element count wraps within a pass",
         "<group chunking=\"5\">" + elements_xml("ab") + "</group>", 2, "ababa|babab"},
        {"a negative chunking counts as 0", "<group chunking=\"-1\">" + elements_xml("ab") + "</group>", 2, "ab|ab"},
        {"group ttl 2 hands out each element twice, then the group is used up",
         "<group ttl=\"2\">" + elements_xml("ab") + "</group>", 3, "ab|ab|"},
        {"group ttl 0 ends the group after its first pass", "<group ttl=\"0\">" + elements_xml("ab") + "</group>", 2,
         "ab|"},
        {"only the last element's ttl ends the group; earlier used-up ones go on showing",
         "<group><element key=\"a\"><ttl>1</ttl></element><element key=\"b\"><ttl>3</ttl></element></group>", 4,
         "ab|ab|ab|"},
        {"an empty group starts no pass", "<group/>", 2, "-|-"},
        {"a chunked group with one element", "<group chunking=\"1\">" + elements_xml("a") + "</group>", 2, "a|a"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            const boost::shared_ptr<TickerGroup> group = parsed(c.document);
            BOOST_TEST(passes(*group, c.count) == c.expected);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(handed_out_copy_carries_the_time_to_live_before_the_count_down, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group = parsed("<group ttl=\"2\">" + elements_xml("ab") + "</group>");
    std::vector<int> handed_out;
    TickerElement element;
    for (int pass_number = 0; pass_number < 3; ++pass_number) {
        group->StartRound();
        while (group->HasNextElement() && group->GetNextElement(element))
            handed_out.push_back(element.get_time_to_live());
    }
    BOOST_TEST(handed_out == (std::vector<int>{2, 2, 1, 1}), boost::test_tools::per_element());
    BOOST_TEST(!group->alive());
    BOOST_TEST(group->IsExhausted());
    BOOST_TEST(!group->HasNextElement());
    BOOST_TEST(logger->contains("Element TTL= 2"));
}

BOOST_FIXTURE_TEST_CASE(priority_pass_skips_flagged_elements_once, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group><element key=\"a\"/><element key=\"b\" priority_skip=\"yes\"/><element key=\"c\"/></group>");
    group->SetAllPriority(true);
    BOOST_TEST(passes(*group, 2) == "ac|abc");
    // A chunked group hands out the element at its position unfiltered and filters only where it
    // wraps to its first element: the wrap onto a refused "a" takes a filtered step (which finds
    // "a", its flag now spent) and continues one past it.
    const boost::shared_ptr<TickerGroup> chunked = parsed(
        "<group chunking=\"2\"><element key=\"a\" priority_skip=\"yes\"/><element key=\"b\"/><element "
        "key=\"c\"/></group>");
    chunked->SetAllPriority(true);
    BOOST_TEST(passes(*chunked, 3) == "ab|cb|ca");
}

BOOST_FIXTURE_TEST_CASE(chunked_position_at_the_end_starts_again_from_the_first_element, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group = parsed("<group chunking=\"2\">" + elements_xml("abc") + "</group>");
    BOOST_TEST(pass(*group) == "ab");
    group->StartRound();
    group->MoveToEnd();  // as a flush of the current group does
    BOOST_TEST(rest_of_pass(*group) == "ab");
    // The same after the element it stood on went away (the position is then "a", then the end).
    BOOST_TEST(pass(*group) == "ca");
    BOOST_TEST(group->DeleteElement("b"));
    BOOST_TEST(group->DeleteElement("c"));
    BOOST_TEST(pass(*group) == "aa");
    // A plain group at the end has nothing more in this pass.
    const boost::shared_ptr<TickerGroup> plain = parsed("<group>" + elements_xml("ab") + "</group>");
    plain->StartRound();
    plain->MoveToEnd();
    BOOST_TEST(rest_of_pass(*plain) == "");
}

BOOST_FIXTURE_TEST_CASE(duration_reruns_until_it_has_passed_then_marks_the_group, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group name=\"timed\" duration=\"30\">" + elements_xml("ab") + "</group>");
    BOOST_REQUIRE(group->StartRound());
    TickerElement element;
    std::string keys;
    for (int i = 0; i < 5; ++i) {
        BOOST_REQUIRE(group->HasNextElement());
        BOOST_REQUIRE(group->GetNextElement(element));
        keys += element.GetIndex();
        clock.advance(5);  // 25 seconds after five elements
    }
    BOOST_TEST(keys == "ababa");
    BOOST_TEST(logger->contains("rerunning timed"));
    BOOST_TEST(!group->DurationExpired());
    clock.advance(6);  // 31 seconds
    BOOST_TEST(group->DurationExpired());
    // The pass in progress ends its elements, then the group marks itself and hands out nothing.
    BOOST_TEST(rest_of_pass(*group) == "b");
    BOOST_TEST(group->marked_for_deletion());
    BOOST_TEST(logger->texts(50) == std::vector<std::string>{"  Marking 'timed' for deletion."},
               boost::test_tools::per_element());
    BOOST_TEST(logger->contains("HasNextElement: is expired... returning false"));
    BOOST_TEST(!group->GetNextElement(element));
    BOOST_TEST(logger->contains("was marked for deletion - no more rounds"));
}

BOOST_FIXTURE_TEST_CASE(timed_position_at_the_end_within_the_duration_reruns_at_once, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group name=\"timed\" duration=\"30\">" + elements_xml("abc") + "</group>");
    BOOST_REQUIRE(group->StartRound());
    TickerElement element;
    BOOST_REQUIRE(group->GetNextElement(element));
    group->MoveToEnd();  // as a flush of the current group does
    BOOST_TEST(group->HasNextElement());
    BOOST_REQUIRE(group->GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "a");
    // The same when the element the position stood on, the last one, went away.
    BOOST_REQUIRE(group->GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "b");
    BOOST_TEST(group->DeleteElement("c"));
    BOOST_TEST(group->HasNextElement());
    BOOST_REQUIRE(group->GetNextElement(element));
    BOOST_TEST(element.GetIndex() == "a");
    // Once the duration has passed, the end is the end: the group marks itself.
    group->MoveToEnd();
    clock.advance(31);
    BOOST_TEST(!group->HasNextElement());
    BOOST_TEST(!group->GetNextElement(element));
    BOOST_TEST(group->marked_for_deletion());
}

BOOST_FIXTURE_TEST_CASE(duration_expiring_at_the_end_of_a_pass_marks_the_group_on_the_next_request, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group name=\"timed\" duration=\"0\">" + elements_xml("a") + "</group>");
    BOOST_REQUIRE(group->StartRound());
    TickerElement element;
    BOOST_REQUIRE(group->GetNextElement(element));  // reruns: the position goes back to "a"
    clock.advance(1);
    BOOST_REQUIRE(group->GetNextElement(element));  // the last showing: expired, no rerun
    BOOST_TEST(!group->GetNextElement(element));
    BOOST_TEST(logger->contains("expired now"));
    BOOST_TEST(group->marked_for_deletion());
}

BOOST_FIXTURE_TEST_CASE(is_due_table, passes_fixture) {
    struct {
        const char* name;
        int interval;
        std::int64_t now;  // relative to the creation time T
        bool due;
        std::int64_t last_run;  // relative to T, afterwards
    } const cases[] = {
        {"interval 10, last run T: not due at T + 10", 10, 10, false, 0},
        {"due at T + 11; the last run moves to T + 10", 10, 11, true, 10},
        {"a long gap moves to the latest due slot in one step", 10, 35, true, 30},
        {"exactly on a later slot", 10, 30, true, 20},
        {"interval 0 is due once the clock has moved", 0, 1, true, 0},
        {"interval 0 at the same second", 0, 0, false, 0},
        {"the largest interval does not overflow", INT_MAX, 1, false, 0},
        {"the largest interval, due after it has passed", INT_MAX, static_cast<std::int64_t>(INT_MAX) + 1, true,
         INT_MAX},
        {"a negative interval is due whenever the clock is past it", -5, -4, true, 0},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            clock.set(t);
            const boost::shared_ptr<TickerGroup> group = parsed("<group>" + elements_xml("a") + "</group>");
            const std::int64_t created = group->last_run();
            group->SetInterval(c.interval);
            const std::int64_t start = created - static_cast<std::int64_t>(c.interval);
            BOOST_REQUIRE(group->last_run() == start);
            clock.set(start + c.now);
            BOOST_TEST(group->IsDue() == c.due);
            BOOST_TEST(group->last_run() - start == c.last_run);
        }
    }
    clock.set(t);
    const boost::shared_ptr<TickerGroup> empty = parsed("<group interval=\"1\"/>");
    clock.advance(100);
    BOOST_TEST(!empty->IsDue());
}

BOOST_FIXTURE_TEST_CASE(ignore_inactive_filters_hub_elements_of_a_subscribed_group, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group><subscribeurl>http://hub:80/feed</subscribeurl><element key=\"std\"/></group>", true);
    BOOST_TEST(!group->IsExhausted());  // not subscribed yet: it has an element
    BOOST_REQUIRE(group->Subscribe());
    BOOST_TEST(group->IsExhausted());  // subscribed with standard elements only
    BOOST_TEST(!group->HasNextElement());
    client->deliver(0,
                    "<GROUP id=\"G\"><L>"
                    "<SECURITY id=\"off\"><active>0</active></SECURITY>"
                    "<SECURITY id=\"on\"><active>1</active></SECURITY>"
                    "<SECURITY id=\"plain\"><price>1</price></SECURITY>"
                    "</L></GROUP>");
    BOOST_TEST(!group->IsExhausted());
    BOOST_TEST(pass(*group) == "onplainstd");

    // Without the setting nothing is passed over.
    const boost::shared_ptr<TickerGroup> all =
        parsed("<group><subscribeurl>http://hub:80/feed</subscribeurl><element key=\"std\"/></group>", false);
    BOOST_REQUIRE(all->Subscribe());
    client->deliver(1, "<GROUP id=\"G\"><L><SECURITY id=\"off2\"><active>0</active></SECURITY></L></GROUP>");
    BOOST_TEST(pass(*all) == "off2std");
}

BOOST_FIXTURE_TEST_CASE(handed_out_copy_is_completed_for_showing, passes_fixture) {
    // A default design given after the elements reaches them only when they are handed out.
    const boost::shared_ptr<TickerGroup> group = parsed(
        "<group name=\"news\"><element key=\"a\"/><element key=\"b\"><design>own</design></element>"
        "<defaultdesign>plain</defaultdesign></group>");
    group->SetGroupId("hub7");
    BOOST_REQUIRE(group->StartRound());
    TickerElement out;
    BOOST_REQUIRE(group->GetNextElement(out));
    BOOST_TEST(out.GetIndex() == "a");
    BOOST_TEST(out.GetLogMsg() == "news");  // the main element
    BOOST_TEST(out.GetDesign() == "plain");
    BOOST_REQUIRE(!out.values.empty());
    BOOST_TEST(out.values.back().first.first == "group_name");
    BOOST_TEST(out.values.back().first.second == "control");
    BOOST_TEST(out.values.back().second == "hub7");
    BOOST_REQUIRE(group->GetNextElement(out));
    BOOST_TEST(out.GetLogMsg() == "");
    BOOST_TEST(out.GetDesign() == "own");
    BOOST_TEST(group->get_elements().at("a")->GetDesign() == "");
    BOOST_TEST(group->get_elements().at("a")->values.empty());

    // A group filled by element operations has no main element: its first element carries the
    // group name as log message unless it has one of its own; the stored element keeps none.
    const boost::shared_ptr<TickerGroup> filled = make_ticker_group(manager, "flash", logger, false);
    TickerElement x;
    x.SetIndex("x");
    TickerElement y;
    y.SetIndex("y");
    BOOST_REQUIRE(filled->AddElement(x));
    BOOST_REQUIRE(filled->AddElement(y));
    BOOST_REQUIRE(filled->StartRound());
    BOOST_REQUIRE(filled->GetNextElement(out));
    BOOST_TEST(out.GetLogMsg() == "flash");
    BOOST_TEST(out.values.empty());
    BOOST_REQUIRE(filled->GetNextElement(out));
    BOOST_TEST(out.GetLogMsg() == "");
    BOOST_TEST(filled->get_elements().at("x")->GetLogMsg() == "");
    x.SetLogMsg("mine");
    BOOST_REQUIRE(filled->AddElement(x));
    BOOST_REQUIRE(filled->StartRound());
    BOOST_REQUIRE(filled->GetNextElement(out));
    BOOST_TEST(out.GetLogMsg() == "mine");
}

// The element handed out is a copy of the group's own: a hub update of the stored element does
// not reach a copy handed out before, and a change the caller makes to its copy reaches neither
// the group nor the next copy.
BOOST_FIXTURE_TEST_CASE(handed_out_copy_and_stored_element_change_apart, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group><subscribeurl>http://hub:80/feed</subscribeurl></group>");
    BOOST_REQUIRE(group->Subscribe());
    client->deliver(0, "<GROUP id=\"G\"><L><SECURITY id=\"x\"><price>1</price></SECURITY></L></GROUP>");
    const auto price = [](TickerElement const& element) {
        for (element_value const& value : element.values)
            if (value.first.first == "price") return value.second;
        return std::string("none");
    };
    BOOST_REQUIRE(group->StartRound());
    TickerElement before;
    BOOST_REQUIRE(group->GetNextElement(before));
    BOOST_TEST(price(before) == "1");
    const sharedTickerElement& stored = *group->get_elements().begin()->second;

    client->deliver(0, "<SECURITY id=\"x\"><price>2</price></SECURITY>");
    BOOST_TEST(price(stored) == "2");
    BOOST_TEST(price(before) == "1");

    BOOST_REQUIRE(group->StartRound());
    TickerElement after;
    BOOST_REQUIRE(group->GetNextElement(after));
    BOOST_TEST(price(after) == "2");
    after.SetValue("price", "control", "3");
    after.AddValue("extra", "text", "4");
    after.SetDesign("mine");
    after.SetLogMsg("mine");
    BOOST_TEST(price(stored) == "2");
    BOOST_TEST(stored.values.size() == 1u);
    BOOST_TEST(stored.GetDesign() == "");
    BOOST_TEST(stored.GetLogMsg() == "");
    BOOST_REQUIRE(group->StartRound());
    TickerElement again;
    BOOST_REQUIRE(group->GetNextElement(again));
    BOOST_TEST(price(again) == "2");
    BOOST_TEST(again.GetDesign() != "mine");
}

namespace {

// The record of the element as the supplier writes it into the renderer's slot, read back as the
// renderer reads it: the design, then " label/attribute=text" for each value.
std::string renderer_record(TickerElement const& element) {
    std::vector<char> slot(channel_size);
    BOOST_REQUIRE(
        write_element_record(slot.data(), slot.size(), element.GetIndex(), element.GetDesign(), element.values));
    element_record_reader reader(slot.data(), slot.size());
    std::string text;
    reader.read_header(text);
    std::string label, attribute, value;
    while (reader.read_value(label, attribute, value)) text += " " + label + "/" + attribute + "=" + value;
    return text;
}

}  // namespace

// An element's values are a list that its holder edits in place: values inserted, erased and
// changed through an iterator in the group's element are what the group hands out next, in the
// renderer's record, with the hub group's id after them; the group's element keeps the edit and
// not the id, so every pass hands out the same.
BOOST_FIXTURE_TEST_CASE(values_edited_in_place_are_handed_out_to_the_renderer, passes_fixture) {
    typedef std::list<element_value> value_list;
    const struct {
        const char* name;
        std::function<void(value_list&)> edit;
        std::string record;
    } cases[] = {
        {"no edit", [](value_list&) {}, "quote name/text=ACME price/text=12.5 group_name/control=G"},
        {"a value inserted before the first",
         [](value_list& v) {
             v.insert(v.begin(), {{"flag", "control"}, "up"});
         },
         "quote flag/control=up name/text=ACME price/text=12.5 group_name/control=G"},
        {"a value inserted between two",
         [](value_list& v) {
             v.insert(std::next(v.begin()), {{"flag", "control"}, "up"});
         },
         "quote name/text=ACME flag/control=up price/text=12.5 group_name/control=G"},
        {"the first value erased", [](value_list& v) { v.erase(v.begin()); },
         "quote price/text=12.5 group_name/control=G"},
        {"every value erased", [](value_list& v) { v.erase(v.begin(), v.end()); }, "quote group_name/control=G"},
        {"a text changed through an iterator", [](value_list& v) { std::next(v.begin())->second = "13"; },
         "quote name/text=ACME price/text=13 group_name/control=G"},
        {"labels and attributes changed through iterators",
         [](value_list& v) {
             for (value_list::iterator it = v.begin(); it != v.end(); ++it) {
                 it->first.first += "2";
                 it->first.second = "control";
             }
         },
         "quote name2/control=ACME price2/control=12.5 group_name/control=G"},
        {"a value erased and one inserted while walking",
         [](value_list& v) {
             for (value_list::iterator it = v.begin(); it != v.end();) {
                 if (it->first.first == "name") {
                     it = v.erase(it);
                     v.insert(it, {{"symbol", "text"}, "AC"});
                 } else {
                     ++it;
                 }
             }
         },
         "quote symbol/text=AC price/text=12.5 group_name/control=G"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            const boost::shared_ptr<TickerGroup> group = parsed(
                "<group><element key=\"a\"><design>quote</design>"
                "<value label=\"name\" attribute=\"text\">ACME</value>"
                "<value label=\"price\" attribute=\"text\">12.5</value></element></group>");
            group->SetGroupId("G");
            c.edit(group->get_elements().at("a")->values);
            for (int round = 0; round < 2; ++round) {
                BOOST_REQUIRE(group->StartRound());
                TickerElement out;
                BOOST_REQUIRE(group->GetNextElement(out));
                BOOST_TEST(renderer_record(out) == c.record, "pass " << round);
            }
        }
    }
}

BOOST_FIXTURE_TEST_CASE(chunked_position_left_at_the_end_by_a_hub_update_does_not_step_past_it, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group =
        parsed("<group chunking=\"1\"><subscribeurl>http://hub:80/feed</subscribeurl></group>");
    BOOST_REQUIRE(group->Subscribe());
    client->deliver(0, "<GROUP id=\"G\"><L><SECURITY id=\"x\"/><SECURITY id=\"y\"/></L></GROUP>");
    BOOST_TEST(pass(*group) == "x");  // the position is now "y"
    client->deliver(0, "<GROUP id=\"G\"><L><SECURITY id=\"x\"/></L></GROUP>");
    BOOST_TEST((group->GetCurrentElement() == group->get_elements().end()));
    BOOST_TEST(pass(*group) == "x");
}

BOOST_FIXTURE_TEST_CASE(start_round_sets_the_pass_start_and_keeps_a_chunked_position, passes_fixture) {
    const boost::shared_ptr<TickerGroup> group = parsed("<group duration=\"10\">" + elements_xml("a") + "</group>");
    clock.advance(100);
    BOOST_TEST(group->DurationExpired());  // the pass start is the creation time until a pass starts
    group->StartRound();
    BOOST_TEST(!group->DurationExpired());
    clock.advance(11);
    BOOST_TEST(group->DurationExpired());
}
