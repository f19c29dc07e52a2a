/*
 * Tests how hub messages are parsed and merged into ticker groups. The first tests feed messages
 * straight to a group_change_integrator bound to a recording_group and an ElementHandler index.
 * They compare the group ids it set, the described element maps it handed over, which ids the
 * index holds afterwards, and the log. The later tests go through KarvexTickerManager and
 * fake_karvex_client: a TickerGroup subscribes, then client->deliver passes messages to the
 * subscriber stored at that subscription index. Subscribe must therefore come before deliver, and
 * subscription indices follow the order of Subscribe calls.
 */
#include <boost/test/unit_test.hpp>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "support/recording_logger.hpp"
#include "element_description.hpp"
#include "fake_karvex_client.hpp"
#include "engine/hub/group_change_integrator.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/ticker_group.hpp"

namespace {

// A group that records what the hub parsers do to it and keeps the hub elements it was given.
class recording_group final : public ticker_group_base {
public:
    // The map's description is recorded before the swap, because the swap moves the handed-over
    // content into current and gives the caller back what current held before.
    void ReplaceElements(element_map& elements) override {
        replacements.push_back(describe_map(elements));
        current.swap(elements);
    }
    // Every call is kept in order; the grammar table expects "GROUP" here both for a group without
    // an id attribute and for one with an empty id.
    void SetGroupId(std::string const& id) override { ids.push_back(id); }
    std::wstring GetElementsXml() override { return std::wstring(); }
    bool GetElement(std::string const&, TickerElement&) override { return false; }

    std::vector<std::string> ids;
    // One described map per ReplaceElements call; an empty string stands for a call that handed
    // over an empty map, as in the empty-id case.
    std::vector<std::string> replacements;
    // Holds the latest handed-over elements so the test can check that each one carries the hub
    // flag.
    element_map current;
};

// ids and replacements are the expected recordings, in call order. indexed lists the security ids
// Lookup must find, and its size must equal the index size, so an id given twice counts once.
struct grammar_case {
    const char* name;
    std::string message;
    std::vector<std::string> ids;
    std::vector<std::string> replacements;
    std::vector<std::string> indexed;
};

// Keys in the expected maps are numbered from [1000001] in the order the securities appear. In "a
// security id twice" both keys show the same merged values p and q, because one element sits under
// both keys. In "two groups", G2 hands over an empty map, and the index is expected to end empty.
std::vector<grammar_case> grammar_cases() {
    return {
        {"group with securities in SECURITIES",
         "<MSG><GROUP id=\"G\"><SECURITIES>"
         "<SECURITY id=\"A\"><name>ACME</name><price>1.5</price></SECURITY>"
         "<SECURITY id=\"B\"><name>Bolt</name></SECURITY>"
         "</SECURITIES></GROUP></MSG>",
         {"G"},
         {"[1000001]A=A{name.control=ACME,price.control=1.5} [1000002]B=B{name.control=Bolt}"},
         {"A", "B"}},
        {"group without id", "<GROUP><S><SECURITY id=\"A\"/></S></GROUP>", {"GROUP"}, {"[1000001]A=A{}"}, {"A"}},
        {"group with an empty id", "<GROUP id=\"\"/>", {"GROUP"}, {""}, {}},
        {"security without id",
         "<GROUP id=\"G\"><SECURITIES><SECURITY><p>1</p></SECURITY></SECURITIES></GROUP>",
         {"G"},
         {"[1000001]SECURITY=SECURITY{p.control=1}"},
         {"SECURITY"}},
        {"security directly under the group yields no element",
         "<GROUP id=\"G\"><SECURITY id=\"A\"><p>1</p></SECURITY></GROUP>",
         {"G"},
         {""},
         {}},
        {"a security directly under the group is a container like any other child",
         "<GROUP id=\"G\"><SECURITY id=\"A\"><p>1</p><SECURITY id=\"B\"/></SECURITY></GROUP>",
         {"G"},
         {"[1000001]B=B{}"},
         {"B"}},
        {"any child of the group holds securities",
         "<GROUP id=\"G\"><LIST><SECURITY id=\"A\"/></LIST><OTHER><SECURITY id=\"B\"/></OTHER></GROUP>",
         {"G"},
         {"[1000001]A=A{} [1000002]B=B{}"},
         {"A", "B"}},
        {"SECURITIES nest at any depth",
         "<GROUP id=\"G\"><SECURITIES><SECURITIES><SECURITY id=\"A\"/></SECURITIES></SECURITIES></GROUP>",
         {"G"},
         {"[1000001]A=A{}"},
         {"A"}},
        {"other elements inside a group child are passed over",
         "<GROUP id=\"G\"><SECURITIES><WRAP><SECURITY id=\"A\"/></WRAP></SECURITIES></GROUP>",
         {"G"},
         {""},
         {}},
        {"wrappers of any name and depth around the group",
         "<a><b><c><GROUP id=\"G\"><L><SECURITY id=\"A\"/></L></GROUP></c></b></a>",
         {"G"},
         {"[1000001]A=A{}"},
         {"A"}},
        {"leaf values only, text untrimmed, attributes not read",
         "<GROUP id=\"G\"><L><SECURITY id=\"A\">stray<a x=\"y\">  1 &amp; 2  </a><b><c>3</c>tail</b>more</SECURITY>"
         "</L></GROUP>",
         {"G"},
         {"[1000001]A=A{a.control=  1 & 2  ,c.control=3}"},
         {"A"}},
        {"a repeated label is set, not appended",
         "<GROUP id=\"G\"><L><SECURITY id=\"A\"><p>1</p><p>2</p></SECURITY></L></GROUP>",
         {"G"},
         {"[1000001]A=A{p.control=2}"},
         {"A"}},
        {"base64-looking text is not decoded",
         "<GROUP id=\"G\"><L><SECURITY id=\"A\"><p encoding=\"base64\">QUJD</p></SECURITY></L></GROUP>",
         {"G"},
         {"[1000001]A=A{p.control=QUJD}"},
         {"A"}},
        {"a security id twice is one element under two keys",
         "<GROUP id=\"G\"><L><SECURITY id=\"A\"><p>1</p></SECURITY><SECURITY id=\"A\"><q>2</q></SECURITY></L></GROUP>",
         {"G"},
         {"[1000001]A=A{p.control=1,q.control=2} [1000002]A=A{p.control=1,q.control=2}"},
         {"A"}},
        {"the message is read as UTF-8 whatever it declares",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><GROUP id=\"G\"><L><SECURITY id=\"A\"><n>caf\xC3\xA9</n>"
         "</SECURITY></L></GROUP>",
         {"G"},
         {"[1000001]A=A{n.control=caf\xC3\xA9}"},
         {"A"}},
        {"two groups in one message",
         "<M><GROUP id=\"G1\"><L><SECURITY id=\"A\"/></L></GROUP><GROUP id=\"G2\"/></M>",
         {"G1", "G2"},
         {"[1000001]A=A{}", ""},
         {}},
        {"security update for an unknown id is dropped", "<SECURITY id=\"X\"><p>1</p></SECURITY>", {}, {}, {}},
        {"no group, no security", "<M><x>1</x></M>", {}, {}, {}},
    };
}

}  // namespace

// Each case gets a fresh group, index and logger, so nothing carries over between cases; no case,
// including the unusual ones, may write any log record.
BOOST_AUTO_TEST_CASE(message_grammar_table) {
    for (grammar_case const& c : grammar_cases()) {
        BOOST_TEST_CONTEXT(c.name) {
            const auto group = boost::make_shared<recording_group>();
            const auto index = boost::make_shared<ElementHandler>();
            const auto logger = boost::make_shared<recording_logger>(100);
            group_change_integrator integrator(group, index, logger);
            integrator.on_message(c.message);
            BOOST_TEST(group->ids == c.ids, boost::test_tools::per_element());
            BOOST_TEST(group->replacements == c.replacements, boost::test_tools::per_element());
            BOOST_TEST(index->size() == c.indexed.size());
            for (std::string const& id : c.indexed) BOOST_TEST(index->Lookup(id) != nullptr, id);
            // The dump of the logger is the text shown when this check fails.
            BOOST_TEST(logger->records().empty(), logger->dump());
            // Every element the integrator handed over must be flagged as added from the hub.
            for (element_map::value_type const& entry : group->current)
                BOOST_TEST(entry.second->is_karvex_added_element);
        }
    }
}

// A GROUP message first builds A and B; the later SECURITY messages only edit values. The count of
// replacements stays at 1, so such messages never hand over a new element set.
BOOST_AUTO_TEST_CASE(security_update_changes_values_in_place_and_adds_nothing) {
    const auto group = boost::make_shared<recording_group>();
    const auto index = boost::make_shared<ElementHandler>();
    group_change_integrator integrator(group, index, boost::make_shared<recording_logger>());
    integrator.on_message(
        "<GROUP id=\"G\"><L><SECURITY id=\"A\"><name>ACME</name><price>1</price></SECURITY>"
        "<SECURITY id=\"B\"><price>7</price></SECURITY></L></GROUP>");
    sharedTickerElement* a = index->Lookup("A");
    BOOST_REQUIRE(a != nullptr);

    // price is overwritten in its place and volume, a new label, is appended after it with
    // attribute "control".
    integrator.on_message("<SECURITY id=\"A\"><price>2</price><volume>900</volume></SECURITY>");
    integrator.on_message(
        "<M><SECURITY id=\"B\"><price>8</price></SECURITY><SECURITY id=\"Z\"><p>1</p></SECURITY></M>");
    // Lookup returning the same pointer shows that the update edited the indexed element and did
    // not create a new one.
    BOOST_TEST(index->Lookup("A") == a);
    BOOST_TEST(describe_values(*a) == "name.control=ACME,price.control=2,volume.control=900");
    BOOST_TEST(describe_values(*index->Lookup("B")) == "price.control=8");
    BOOST_TEST(group->replacements.size() == 1u);
    BOOST_TEST(group->current.size() == 2u);
    // Z was never in a GROUP message, so its update is dropped without being indexed.
    BOOST_TEST(index->Lookup("Z") == nullptr);
}

// The second message is cut off inside a tag. Values parsed before the cut still reach the known
// element A, and the new group id G2 is still set. N, however, is neither added to the group nor
// indexed, and the element set from the first message stays.
BOOST_AUTO_TEST_CASE(broken_message_updates_known_values_but_keeps_the_element_set) {
    const auto group = boost::make_shared<recording_group>();
    const auto index = boost::make_shared<ElementHandler>();
    const auto logger = boost::make_shared<recording_logger>(100);
    group_change_integrator integrator(group, index, logger);
    integrator.on_message("<GROUP id=\"G\"><L><SECURITY id=\"A\"><price>1</price></SECURITY></L></GROUP>");

    integrator.on_message(
        "<GROUP id=\"G2\"><L><SECURITY id=\"A\"><price>5</price></SECURITY>"
        "<SECURITY id=\"N\"><price>3</price></SECURITY><SECURITY");
    BOOST_TEST(group->replacements.size() == 1u);
    BOOST_TEST(describe_map(group->current) == "[1000001]A=A{price.control=5}");
    BOOST_TEST(index->Lookup("N") == nullptr);
    BOOST_TEST(index->size() == 1u);
    const std::vector<std::string> expected_ids = {"G", "G2"};
    BOOST_TEST(group->ids == expected_ids, boost::test_tools::per_element());
    // Three entries at level 20 are expected: the parse error, then its line, then one more.
    const std::vector<std::string> errors = logger->texts(20);
    BOOST_REQUIRE_EQUAL(errors.size(), 3u);
    // "XML_Parse error:" is 16 characters long, so this compares exactly that prefix.
    BOOST_TEST(errors[0].compare(0, 16, "XML_Parse error:") == 0);
    BOOST_TEST(errors[1] == "Line: 1");
    BOOST_TEST(logger->texts(95).size() == 2u);
}

BOOST_AUTO_TEST_CASE(empty_message_and_message_for_a_dropped_group_do_nothing) {
    const auto index = boost::make_shared<ElementHandler>();
    const auto logger = boost::make_shared<recording_logger>(100);
    auto group = boost::make_shared<recording_group>();
    group_change_integrator integrator(group, index, logger);
    // An empty message sets no group id.
    integrator.on_message("");
    BOOST_TEST(group->ids.empty());

    // The weak pointer lets the test check that the integrator holds no strong reference to its
    // group.
    const boost::weak_ptr<recording_group> watch = group;
    group.reset();
    BOOST_TEST(watch.expired());  // the integrator does not keep its group alive
    // With the group gone, a full GROUP message must not throw, must index nothing and must log
    // nothing.
    BOOST_CHECK_NO_THROW(integrator.on_message("<GROUP id=\"G\"><L><SECURITY id=\"A\"/></L></GROUP>"));
    BOOST_TEST(index->size() == 0u);
    BOOST_TEST(logger->records().empty());
}

// ---- Merging into real groups through the ticker's hub manager and a fake hub client ----

namespace {

// The manager is built on the fixture's client and logger, so every group made from it subscribes
// through this client and logs into this logger.
struct hub_fixture {
    boost::shared_ptr<fake_karvex_client> client = boost::make_shared<fake_karvex_client>();
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    boost::shared_ptr<KarvexTickerManager> manager = boost::make_shared<KarvexTickerManager>(client, logger);

    // A subscribed group made from a document with standard elements and one subscribe URL.
    boost::shared_ptr<TickerGroup> subscribed_group(std::string const& name, std::string const& url) {
        // The standard keys "0std" and "zstd" sort before and after the "[1000..." hub keys ('0' <
        // '[' < 'z'), so the described maps show hub elements between them.
        const boost::shared_ptr<TickerGroup> group = make_ticker_group(manager, name, logger, false);
        BOOST_REQUIRE(group->ParseXML("<group name=\"" + name + "\"><subscribeurl>" + url +
                                      "</subscribeurl>"
                                      "<element key=\"0std\"><design>d</design></element>"
                                      "<element key=\"zstd\"><design>d</design></element></group>"));
        // Subscribing registers one more entry in client->subscriptions, which later deliver calls
        // address by index.
        BOOST_REQUIRE(group->Subscribe());
        return group;
    }
};

// For example, ("G", {{"A", "1"}}) gives <KARVEX><GROUP id="G"><SECURITIES><SECURITY
// id="A"><price>1</price></SECURITY></SECURITIES></GROUP></KARVEX>.
std::string group_message(std::string const& id, std::vector<std::pair<std::string, std::string>> const& securities) {
    std::string message = "<KARVEX><GROUP id=\"" + id + "\"><SECURITIES>";
    for (auto const& security : securities)
        message += "<SECURITY id=\"" + security.first + "\"><price>" + security.second + "</price></SECURITY>";
    return message + "</SECURITIES></GROUP></KARVEX>";
}

}  // namespace

// Hub keys are renumbered from [1000001] on every GROUP message. B therefore moves from [1000002]B
// to [1000001]B but keeps the same shared element. A's element is freed once the message drops it,
// and standard elements never enter the index.
BOOST_FIXTURE_TEST_CASE(group_messages_add_change_and_remove_hub_elements, hub_fixture) {
    const boost::shared_ptr<TickerGroup> group = subscribed_group("quotes", "http://hub.example:8629/groups?id=1");
    BOOST_REQUIRE_EQUAL(client->subscriptions.size(), 1u);

    client->deliver(0, group_message("G", {{"A", "1"}, {"B", "2"}}));
    BOOST_TEST(describe_map(group->get_elements()) ==
               "0std=0std{} [1000001]A=A{price.control=1} [1000002]B=B{price.control=2} zstd=zstd{}");
    BOOST_TEST(group->karvex_name == "G");
    const boost::shared_ptr<sharedTickerElement> b_before = group->get_elements().at("[1000002]B");
    const boost::weak_ptr<sharedTickerElement> a_watch = group->get_elements().at("[1000001]A");

    client->deliver(0, group_message("G", {{"B", "3"}, {"C", "4"}}));
    BOOST_TEST(describe_map(group->get_elements()) ==
               "0std=0std{} [1000001]B=B{price.control=3} [1000002]C=C{price.control=4} zstd=zstd{}");
    BOOST_TEST(group->get_elements().at("[1000001]B") == b_before);  // same element, values updated
    BOOST_TEST(a_watch.expired());                                   // A is gone
    BOOST_TEST(manager->index()->Lookup("A") == nullptr);
    BOOST_TEST(manager->index()->Lookup("B") == b_before.get());
    BOOST_TEST(manager->index()->Lookup("C") != nullptr);
    BOOST_TEST(manager->index()->size() == 2u);  // standard elements are never in the index

    // A SECURITY update changes the value in place; a new label is appended with "control".
    client->deliver(0, "<SECURITY id=\"B\"><price>3.5</price><currency>EUR</currency></SECURITY>");
    BOOST_TEST(describe_values(*b_before) == "price.control=3.5,currency.control=EUR");

    // GetElement looks up by map key, yet the copy's index is the bare security id "B".
    TickerElement copy;
    BOOST_REQUIRE(group->GetElement("[1000001]B", copy));
    BOOST_TEST(copy.GetIndex() == "B");
    BOOST_TEST(copy.is_karvex_added_element);
}

// The group is made without a document and gets its URL through AddSubscribeUrl, so it has no
// standard elements and the map holds only the hub element.
BOOST_FIXTURE_TEST_CASE(security_with_many_leaves_gives_one_hub_element, hub_fixture) {
    const boost::shared_ptr<TickerGroup> group = make_ticker_group(manager, "g", logger, false);
    group->AddSubscribeUrl("http://hub.example:8629/g");
    BOOST_REQUIRE(group->Subscribe());
    std::string message = "<GROUP id=\"G\"><SECURITIES><SECURITY id=\"S1\">";
    std::string expected;
    // For i = 2 the message gains <f2>v2</f2> and the expected text gains ",f2.control=v2"; the
    // leaves keep document order.
    for (int i = 1; i <= 25; ++i) {
        message += "<f" + std::to_string(i) + ">v" + std::to_string(i) + "</f" + std::to_string(i) + ">";
        expected += (i > 1 ? "," : "") + ("f" + std::to_string(i)) + ".control=v" + std::to_string(i);
    }
    client->deliver(0, message + "</SECURITY></SECURITIES></GROUP>");

    BOOST_REQUIRE_EQUAL(group->get_elements().size(), 1u);
    sharedTickerElement const& element = *group->get_elements().at("[1000001]S1");
    BOOST_TEST(element.GetIndex() == "S1");
    BOOST_TEST(element.is_karvex_added_element);
    BOOST_TEST(element.GetDesign() == "");
    // A hub element has no design, a time to live of -1 and no priority flag.
    BOOST_TEST(element.get_time_to_live() == -1);
    BOOST_TEST(!element.IsPriorityElement());
    BOOST_TEST(describe_values(element) == expected);
    BOOST_TEST(group->karvex_name == "G");
}

// The position follows the element it stands on, not its key. When B is renumbered, the position
// moves with it to [1000001]B. When B is dropped, the position becomes the end instead of moving
// on to C.
BOOST_FIXTURE_TEST_CASE(position_follows_the_same_element_across_group_messages, hub_fixture) {
    const boost::shared_ptr<TickerGroup> group = subscribed_group("g", "http://hub/p");
    client->deliver(0, group_message("G", {{"A", "1"}, {"B", "2"}, {"C", "3"}}));
    BOOST_TEST(group->GetCurrentElement()->first == "0std");
    // Deleting the element at the position moves the position on: stand on B.
    BOOST_REQUIRE(group->DeleteElement("0std"));
    BOOST_REQUIRE(group->DeleteElement("[1000001]A"));
    BOOST_REQUIRE(group->GetCurrentElement()->first == "[1000002]B");

    client->deliver(0, group_message("G", {{"B", "2"}, {"C", "3"}}));
    BOOST_TEST(group->GetCurrentElement()->first == "[1000001]B");

    client->deliver(0, group_message("G", {{"C", "3"}}));
    BOOST_TEST((group->GetCurrentElement() == group->get_elements().end()));
}

// Two groups of one manager receive the same security X under different keys, and both keys must
// hold one shared element.
BOOST_FIXTURE_TEST_CASE(groups_of_one_ticker_share_hub_elements, hub_fixture) {
    const boost::shared_ptr<TickerGroup> first = subscribed_group("first", "http://hub/1");
    const boost::shared_ptr<TickerGroup> second = subscribed_group("second", "http://hub/2");
    client->deliver(0, group_message("G1", {{"X", "1"}}));
    client->deliver(1, group_message("G2", {{"Y", "5"}, {"X", "1"}}));
    BOOST_TEST(first->get_elements().at("[1000001]X") == second->get_elements().at("[1000002]X"));

    // The update arrives through the first group's subscription, yet a copy taken from the second
    // group already shows it.
    client->deliver(0, "<SECURITY id=\"X\"><price>2</price></SECURITY>");
    TickerElement from_second;
    BOOST_REQUIRE(second->GetElement("[1000002]X", from_second));
    BOOST_TEST(describe_values(from_second) == "price.control=2");
}

BOOST_FIXTURE_TEST_CASE(standard_element_with_a_hub_key_does_not_cut_the_hub_element_off, hub_fixture) {
    // An operator puts and deletes a standard element whose key equals a security id, in another
    // group of the same ticker; updates must still reach the hub element, also after later GROUP
    // messages.
    const boost::shared_ptr<TickerGroup> hub_group = subscribed_group("hub", "http://hub/1");
    const boost::shared_ptr<TickerGroup> other = make_ticker_group(manager, "other", logger, false);
    client->deliver(0, group_message("G", {{"K", "1"}}));
    const boost::shared_ptr<sharedTickerElement> hub_element = hub_group->get_elements().at("[1000001]K");

    // Each round puts the standard element "K" twice and deletes it, then sends a GROUP and a
    // SECURITY message. After three rounds, price holds 12 from the last GROUP message and bid
    // holds 2 from the last SECURITY message.
    for (int round = 0; round < 3; ++round) {
        TickerElement standard;
        standard.SetIndex("K");
        standard.SetDesign("plain");
        BOOST_REQUIRE(other->AddElement(standard));
        BOOST_REQUIRE(other->AddElement(standard));  // the second put replaces its content
        BOOST_REQUIRE(other->DeleteElement("K"));
        client->deliver(0, group_message("G", {{"K", std::to_string(10 + round)}}));
        client->deliver(0, "<SECURITY id=\"K\"><bid>" + std::to_string(round) + "</bid></SECURITY>");
    }
    // The hub element survives every round under its key and in the index, so deleting the
    // standard "K" never removed it.
    BOOST_TEST(hub_group->get_elements().at("[1000001]K") == hub_element);
    BOOST_TEST(manager->index()->Lookup("K") == hub_element.get());
    BOOST_TEST(describe_values(*hub_element) == "price.control=12,bid.control=2");
}
