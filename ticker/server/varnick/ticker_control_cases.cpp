// One ticker's control object and its groups driven directly: a group from a standard group
// document that also subscribes to the fake hub and is then updated by it; putting and
// replacing elements by key; and the hand-out order of two mortal one-element groups, seen
// through a consumer that records what the ticker hands out.

#include <list>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>
#include <boost/weak_ptr.hpp>

#include "case_logger.hpp"
#include "engine/element_stream.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/hub/make_karvex_ticker_manager.hpp"
#include "engine/supplier_base.hpp"
#include "engine/ticker_control.hpp"
#include "engine/ticker_element.hpp"
#include "engine/ticker_group.hpp"
#include "fake_karvex_hub.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/os/fileutil.hpp"
#include "varnick_cases.hpp"

namespace {

// The ticker's notices, which these cases do not watch.
ticker_notices unheard_notices() {
    const auto ignore_name = [](std::string const&) {};
    const auto ignore_pair = [](std::string const&, std::string const&) {};
    return ticker_notices(ignore_name, ignore_name, ignore_pair, ignore_pair);
}

// Takes the place of the shared-memory supplier: it pulls one element when told to and keeps
// that element's log message.
class test_supplier final : public supplier_base {
public:
    explicit test_supplier(boost::shared_ptr<soul::logger_base> logger) : logger(logger) {}

    void publish(boost::weak_ptr<element_stream> published) override {
        stream = published;
        trace("test_supplier: publish\n");
    }
    void flush() override {
        log_message.clear();
        trace("test_supplier: flush\n");
    }
    void refresh_current_section_titles() override { trace("test_supplier: refresh_current_section_titles\n"); }

    // Takes one element from the stream, if it still exists, and keeps its log message.
    void next() {
        if (const boost::shared_ptr<element_stream> current = stream.lock()) {
            TickerElement element;
            current->GetNextElement(element);
            log_message = element.GetLogMsg();
        }
    }

    boost::shared_ptr<soul::logger_base> logger;
    boost::weak_ptr<element_stream> stream;
    std::string log_message;

private:
    void trace(const char* text) { SOUL_LOG(logger, soul::level::trace) << text; }
};

// A mortal group of one element keyed "1" with time to live 1 and the control value "1"
// holding the group's name.
std::string make_mortal_group_xml(std::string name) {
    return "<group name=\"" + name +
           "\" immortal=\"no\">  <element key=\"1\">    <design>message</design>    <ttl>1</ttl>    <value "
           "label=\"1\" attribute=\"control\">" +
           name + "</value>  </element></group>";
}

// The text of the element's first value with that label, whatever its attribute; "" without one.
std::string get_control_value(TickerElement const& element, std::string label) {
    for (element_value const& value : element.values)
        if (value.first.first == label) return value.second;
    return "";
}

// Walks a new pass over the group until an element with that key comes out.
bool group_has_element(boost::shared_ptr<TickerGroup> group, std::string const& key) {
    group->StartRound();
    TickerElement element;
    while (group->HasNextElement()) {
        group->GetNextElement(element);
        if (element.GetIndex() == key) return true;
    }
    return false;
}

std::string read_data_file(const char* name) {
    std::string contents;
    soul::fileutil::read_file(name, contents);
    return contents;
}

}  // namespace

void test_mixed_standard_and_karvex_elements() {
    soul::asyncore core;
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger("test_mixed_standard_and_karvex_elements");
    const boost::shared_ptr<KarvexTickerManager> manager = make_karvex_ticker_manager(core.get_shared_ptr(), logger);

    const boost::shared_ptr<TickerGroup> tg = make_ticker_group(manager, "mixed_ticker_group", logger, true);
    bool ok = tg->ParseXML(read_data_file("mixed_ticker_group.xml"));
    TickerControl control("test_mixed", manager, logger, true, unheard_notices());
    control.InsertGroupAfterGroup("", tg);
    BOOST_CHECK(ok);
    BOOST_CHECK(!tg->HasNextElement());

    wait_for_next_element(*tg, core);
    BOOST_REQUIRE(tg->HasNextElement());
    BOOST_CHECK(tg->HasElement("0001"));

    TickerElement el;
    ok = tg->GetNextElement(el);
    BOOST_REQUIRE(ok);
    BOOST_CHECK_EQUAL(el.GetIndex(), "0001");

    BOOST_REQUIRE(tg->HasNextElement());
    BOOST_CHECK_EQUAL(tg->GetCurrentElement()->second->GetIndex(), "/AC.TO");
    ok = tg->GetNextElement(el);
    BOOST_REQUIRE(ok);
    BOOST_CHECK_EQUAL(el.GetIndex(), "/AC.TO");
    BOOST_CHECK_EQUAL(tg->karvex_name, "default");
    BOOST_CHECK_EQUAL(get_control_value(el, "group_name"), "default");

    BOOST_REQUIRE(tg->HasNextElement());
    element_map::iterator itr = tg->GetCurrentElement();
    BOOST_CHECK_EQUAL(itr->second->GetIndex(), "AAH.AS");
    BOOST_CHECK_EQUAL(get_control_value(*itr->second, "price"), "73.079395");

    BOOST_CHECK(tg->HasElement("0001"));
    BOOST_CHECK(!tg->HasElement("SAMPLESYM"));

    BOOST_REQUIRE(ufactory->proto);
    const std::string update = read_data_file("sample_karvexp_update.txt");
    ufactory->proto->write(soul::buffer_range(update.data(), static_cast<unsigned>(update.size())));

    // The read position is looked at only while it stands on an element: a merge that dropped
    // the element it stood on leaves it at the end, which must not be read.
    const auto current_price = [&tg]() -> std::string {
        const element_map::iterator current = tg->GetCurrentElement();
        if (current == tg->get_elements().end()) return "";
        return get_control_value(*current->second, "price");
    };
    wait_until(core, [&] { return current_price() == "12.345678"; });

    ok = tg->GetNextElement(el);
    BOOST_REQUIRE(ok);
    BOOST_CHECK_EQUAL(el.GetIndex(), "AAH.AS");
    BOOST_CHECK_EQUAL(get_control_value(el, "price"), "12.345678");
    BOOST_CHECK(tg->HasElement("0001"));

    wait_until(core, [&] { return group_has_element(tg, "SAMPLESYM"); });
    BOOST_CHECK(tg->HasElement("0001"));
}

void test_put_element() {
    const boost::shared_ptr<soul::asyncore> core(new soul::asyncore());
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger("ttest_put_element");
    const boost::shared_ptr<KarvexTickerManager> manager = make_karvex_ticker_manager(core, logger);
    TickerControl control("test_put_element", manager, logger, true, unheard_notices());
    ticker_control_interface& ticker = control;

    const std::string e1 =
        "<element key=\"dolvu\"><design>up</design><value label=\"text1\" attribute=\"text\">dolvu</value><value "
        "label=\"text2\" attribute=\"text\">+55%</value></element>";
    const std::string e2 =
        "<element key=\"dolvu\"><design>changed</design><value label=\"text1\" "
        "attribute=\"text\">changed</value><value label=\"text2\" attribute=\"text\">changed</value><value "
        "label=\"text3\" attribute=\"text\">new</value></element>";

    bool result = ticker.PutElement("testgroup", e1);
    BOOST_CHECK(!result);
    result = ticker.AddGroupFromText("", "testgroup", "text", "testdesign", "startdesign", "enddesign", "textpart", 5,
                                     "testgroup", "");
    BOOST_CHECK(result);
    result = ticker.PutElement("testgroup", e1);
    BOOST_CHECK(result);

    boost::shared_ptr<ticker_group_base> tg = make_ticker_group(manager, "", logger, true);
    result = ticker.GetGroup("testgroup", tg);
    BOOST_CHECK(result);
    TickerElement el;
    tg->GetElement("dolvu", el);
    BOOST_CHECK_EQUAL(el.GetDesign(), "up");

    result = ticker.PutElement("testgroup", e2);
    BOOST_CHECK(result);
    tg = make_ticker_group(manager, "", logger, true);
    result = ticker.GetGroup("testgroup", tg);
    BOOST_CHECK(result);
    TickerElement newel;
    tg->GetElement("dolvu", newel);
    BOOST_CHECK_EQUAL(newel.GetDesign(), "changed");
    for (std::list<element_value>::const_iterator iter = newel.values.begin(); iter != newel.values.end(); ++iter) {
        if (iter->first.first == "text1" || iter->first.first == "text2")
            BOOST_CHECK_EQUAL(iter->second, "changed");
        else
            BOOST_CHECK_EQUAL(iter->second, "new");
    }
    // The replacing element's values are those of its document, none kept from the one it
    // replaced and none twice.
    BOOST_CHECK_EQUAL(newel.values.size(), 3u);
}

void test_ticker_control_mortal_groups() {
    const boost::shared_ptr<soul::asyncore> core(new soul::asyncore());
    const boost::shared_ptr<soul::logger_base> logger = make_case_logger("test_ticker_control_stuff");
    const boost::shared_ptr<KarvexTickerManager> manager = make_karvex_ticker_manager(core, logger);
    const boost::shared_ptr<TickerControl> control(
        new TickerControl("test_control", manager, logger, false, unheard_notices()));

    const boost::shared_ptr<test_supplier> supplier(new test_supplier(logger));
    control->SetSupplier(supplier);
    supplier->publish(boost::weak_ptr<element_stream>(control));

    control->AddGroupAfterGroup("", make_mortal_group_xml("1"));
    control->AddGroupAfterGroup("1", make_mortal_group_xml("2"));

    supplier->next();
    BOOST_CHECK_EQUAL(supplier->log_message, "1");
    control->SetNextGroup("1");
    supplier->next();
    BOOST_CHECK_EQUAL(supplier->log_message, "2");
}
