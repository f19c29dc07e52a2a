// The feed plug-ins loaded in the host stand-in, fed by real datagrams on the feed's UDP port
// 21190: the throttle and the immediate update of the base, an instance that cannot have the
// port, cleanup, and each plug-in's action on its container.
#include <boost/test/unit_test.hpp>

#include "hierarchy/hierarchy_cache.hpp"
#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <iostream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned short feed_port = 21190;

// std::clog's buffer at the start, on standard error, for cases that redirect std::clog to give
// back.
std::streambuf* const standard_clog = std::clog.rdbuf();

void send_datagram(std::string const& text) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    BOOST_REQUIRE(s >= 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(feed_port);
    const ssize_t sent = sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
    BOOST_REQUIRE_EQUAL(sent, static_cast<ssize_t>(text.size()));
}

// Steps one field at a time until the condition holds (at most 5 s).
bool fields_until(std::function<bool()> const& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        nuvhost::step_fields(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Slot numbers in the data block (after the user-data word).
int slot_offset(int index) {
    return index * NUV_SLOT_SIZE;
}

template <class T>
void write_slot(int instance, int index, T value) {
    std::memcpy(static_cast<char*>(nuvhost::block_of(instance)) + slot_offset(index), &value, sizeof value);
}

template <class T>
T read_slot(int instance, int index) {
    T value;
    std::memcpy(&value, static_cast<char*>(nuvhost::block_of(instance)) + slot_offset(index), sizeof value);
    return value;
}

// A scene with one container Box that has a Text geometry and the children given.
struct host {
    int box = -1, text = -1;
    std::vector<int> children;

    explicit host(std::vector<std::string> const& child_names = {}) {
        nuvhost::reset();
        std::string error;
        for (const char* path : {LORQUIN_PLUGIN, ZANDRIL_PLUGIN, TROVISK_PLUGIN})
            BOOST_REQUIRE_MESSAGE(!nuvhost::load_plugin(path, &error).empty(), error);
        const int scene = nuvhost::add_scene("main");
        box = nuvhost::add_container(scene, "Box");
        text = nuvhost::add_geometry(box, "Text");
        for (auto const& name : child_names) {
            const int child = nuvhost::add_container(box, name);
            if (name.empty()) nuvhost::make_nameless(child);
            nuvhost::add_container(child, "inner");
            children.push_back(child);
        }
    }
    ~host() { nuvhost::reset(); }

    std::string shown() { return nuvhost::text_field(text, "text"); }
    std::string active() {
        std::string flags;
        for (int c : children) flags += nuvhost::is_active(c) ? '1' : '0';
        return flags;
    }
    // Sets the children's flags from a text of 0 and 1, as the host's scene would.
    void set_active(std::string const& flags) {
        for (std::size_t i = 0; i < children.size() && i < flags.size(); ++i)
            _api__container_set_active(children[i], flags[i] == '1');
    }
};

// Delivers the datagram and waits until a marker sent after it reached the store, read through
// a lorquin instance of its own in verbatim mode.
void deliver(std::string const& yaml) {
    static int markers = 0;
    const std::string marker = "m" + std::to_string(++markers);
    const int scene = nuvhost::add_scene("markers" + marker);
    const int box = nuvhost::add_container(scene, "Marker");
    const int text = nuvhost::add_geometry(box, "Text");
    const int probe = nuvhost::create_instance("lorquin", box, {{"locator", "marker"}, {"verbatim", "1"}});
    BOOST_REQUIRE(probe >= 0);
    send_datagram(yaml);
    send_datagram("put:\n  marker: " + marker + "\n");
    BOOST_REQUIRE(fields_until([&] { return nuvhost::text_field(text, "text") == marker; }));
    nuvhost::cleanup(probe);
}

// Delivers the datagram without stepping a field: waits (at most 5 s) until the process's store,
// which the plug-ins share, holds the value at the path.
void deliver_between_fields(std::string const& path, std::string const& value) {
    hierarchy_cache store;
    send_datagram("put:\n  " + path + ": " + value + "\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (store.get("/" + path) != value) {
        BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, path << " not stored within 5 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

BOOST_AUTO_TEST_CASE(the_common_parameters_and_info_come_first) {
    host h;
    for (const char* name : {"lorquin", "zandril", "trovisk"}) {
        BOOST_TEST_CONTEXT(name) {
            auto const* c = nuvhost::find_class(name);
            BOOST_REQUIRE(c);
            BOOST_TEST(c->type == 2);
            BOOST_TEST(c->folder == "Feed");
            BOOST_REQUIRE(c->parameters.size() >= 4u);
            const char* names[] = {"is_active", "locator", "sublocator", "update_interval"};
            for (int i = 0; i < 4; ++i) {
                BOOST_TEST(c->parameters[i].name == names[i]);
                BOOST_TEST(c->parameters[i].byte_offset == slot_offset(i + 1));
            }
            BOOST_TEST(c->info.at("info").rfind(std::string(name) + "\nIs active: Plugin will update", 0) == 0u);
        }
    }
    const std::string info = nuvhost::find_class("lorquin")->info.at("info");
    BOOST_TEST(info.find("property of the object.\n\nShow veratim: Show as given") != std::string::npos);
    const std::string tail = "Empty Message: Text to set if the locator is unregistered.\n";
    BOOST_TEST(info.substr(info.size() - tail.size()) == tail);
    const std::string zandril_info = nuvhost::find_class("zandril")->info.at("info");
    const std::string common_end =
        "an object identity, while the Sub-Locator is considered a\nproperty of the object.\n\n";
    BOOST_TEST(zandril_info.substr(zandril_info.size() - common_end.size()) == common_end);
    BOOST_TEST(nuvhost::find_class("lorquin")->parameters.size() == 15u);
    BOOST_TEST(nuvhost::find_class("zandril")->parameters.size() == 7u);
    BOOST_TEST(nuvhost::find_class("trovisk")->parameters.size() == 4u);
}

// lorquin in verbatim mode shows when an update happened: values delivered between fields show
// at the fields that update.
BOOST_AUTO_TEST_CASE(the_throttle_updates_every_nth_active_field_and_changes_update_at_once) {
    host h;
    const int p = nuvhost::create_instance("lorquin", h.box,
                                           {{"locator", "throttle"}, {"verbatim", "1"}, {"update_interval", "3"}});
    BOOST_REQUIRE(p >= 0);
    deliver("put:\n  throttle: one\n");
    // A fresh instance counts from 0; the first one goes only after it, so the receiver and
    // its store stay.
    const int q = nuvhost::create_instance("lorquin", h.box,
                                           {{"locator", "throttle"}, {"verbatim", "1"}, {"update_interval", "3"}});
    nuvhost::cleanup(p);
    nuvhost::set_text_field(h.text, "text", "");
    nuvhost::step_fields(1);  // field 1 updates
    BOOST_TEST(h.shown() == "one");
    deliver_between_fields("throttle", "two");
    nuvhost::step_fields(2);  // fields 2, 3 do not
    BOOST_TEST(h.shown() == "one");
    nuvhost::set_parameter(q, "is_active", "0");  // the change itself updates
    BOOST_TEST(h.shown() == "two");
    deliver_between_fields("throttle", "three");
    nuvhost::step_fields(5);  // inactive: the count stays
    BOOST_TEST(h.shown() == "two");
    nuvhost::set_parameter(q, "is_active", "1");
    BOOST_TEST(h.shown() == "three");
    deliver_between_fields("throttle", "four");
    nuvhost::step_fields(1);  // field 4 updates
    BOOST_TEST(h.shown() == "four");

    // An interval below 1 counts as 1; a null text slot reads as "".
    write_slot(q, 4, 0);
    deliver_between_fields("throttle", "five");
    nuvhost::step_fields(1);  // field 5
    BOOST_TEST(h.shown() == "five");
    const char* saved = read_slot<const char*>(q, 2);
    write_slot<const char*>(q, 2, nullptr);
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "");  // the empty key clears the text
    write_slot(q, 2, saved);

    // Cleanup empties the user-data word; a second cleanup and later fields are harmless.
    BOOST_TEST(nuvhost::cleanup(q));
    BOOST_TEST(read_slot<void*>(q, 0) == nullptr);
    nuvhost::cleanup(q);
}

BOOST_AUTO_TEST_CASE(an_instance_without_the_feed_port_stays_idle_and_says_so) {
    host h;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(feed_port);
    BOOST_REQUIRE(bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0);

    nuvhost::set_text_field(h.text, "text", "kept");
    const int p = nuvhost::create_instance("lorquin", h.box, {{"locator", "x"}});
    BOOST_REQUIRE(p >= 0);
    BOOST_TEST(read_slot<void*>(p, 0) == nullptr);
    BOOST_REQUIRE(nuvhost::the_record().errors.size() == 1u);
    BOOST_TEST(nuvhost::the_record().errors[0].find("lorquin: the feed receiver could not start") == 0u);
    // The operator reads which port and what to do.
    BOOST_TEST(nuvhost::the_record().errors[0].find("bind failed on UDP port 21190: ") != std::string::npos);
    BOOST_TEST(nuvhost::the_record().errors[0].find("Another program on this machine holds UDP port 21190") !=
               std::string::npos);
    nuvhost::step_fields(3);
    nuvhost::set_parameter(p, "locator", "y");
    BOOST_TEST(h.shown() == "kept");
    BOOST_TEST(nuvhost::cleanup(p));
    close(s);

    // With the port free again, a new instance starts the receiver.
    const int q = nuvhost::create_instance("trovisk", h.box, {{"locator", "x"}});
    BOOST_TEST(read_slot<void*>(q, 0) != nullptr);
}

BOOST_AUTO_TEST_CASE(lorquin_shows_the_formatted_value_and_lights_its_sign) {
    host h({"minus", "plus", "zero", "other"});
    const int p = nuvhost::create_instance("lorquin", h.box, {{"locator", "quote"}, {"sublocator", "/last"}});
    BOOST_REQUIRE(p >= 0);
    const struct {
        const char* yaml;
        const char* shown;
        const char* active;
    } cases[] = {
        {"put:\n  quote:\n    last: \"-1234.5\"\n", "-1,234.50", "1001"},
        {"put:\n  quote:\n    last: 1234567\n", "1,234,567.00", "0101"},
        {"put:\n  quote:\n    last: 0\n", "0.00", "0011"},
        {"put:\n  quote:\n    last: ABC\n", "ABC", "0101"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.yaml) {
            deliver(c.yaml);
            nuvhost::step_fields(1);
            BOOST_TEST(h.shown() == c.shown);
            BOOST_TEST(h.active() == c.active);
            for (int i = 0; i < 3; ++i) BOOST_TEST(nuvhost::is_active(nuvhost::children_of(h.children[i])[0]));
        }
    }
    // A path never delivered shows the message; with it off the text stays.
    nuvhost::set_parameter(p, "sublocator", "none");
    BOOST_TEST(h.shown() == "N/A");
    BOOST_TEST(h.active() == "0011");
    nuvhost::set_parameter(p, "show_empty_string", "0");
    nuvhost::set_text_field(h.text, "text", "kept");
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "kept");
    // Decimal places far outside the registered range are held to it.
    nuvhost::set_parameter(p, "sublocator", "last");
    write_slot(p, 11, 1000);
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "ABC");
    deliver("put:\n  quote:\n    last: 2.5\n");
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "2.50000000");
    // Both locators empty: the text is emptied, the children stay.
    nuvhost::set_parameter(p, "locator", "");
    nuvhost::set_parameter(p, "sublocator", "");
    BOOST_TEST(h.shown() == "");
    BOOST_TEST(h.active() == "0101");
}

// Each sign child is switched by the value's sign and its own first child is switched on,
// whatever the sign: the scene starts every flag opposite to what the update must leave, and a
// second grandchild and a fourth child show that nothing further is touched.
BOOST_AUTO_TEST_CASE(lorquin_switches_the_sign_children_and_their_first_children) {
    host h({"minus", "plus", "zero", "other"});
    std::vector<int> firsts, seconds;
    for (int child : h.children) {
        firsts.push_back(nuvhost::children_of(child)[0]);
        seconds.push_back(nuvhost::add_container(child, "second"));
    }
    const int p = nuvhost::create_instance("lorquin", h.box, {{"locator", "sign"}});
    BOOST_REQUIRE(p >= 0);
    const struct {
        const char* value;
        const char* shown;
        const char* active;
    } cases[] = {
        {"\"-1234.5\"", "-1,234.50", "1000"}, {"1234.5", "1,234.50", "0100"}, {"0", "0.00", "0010"},
        {"\"-ABC\"", "-ABC", "1000"},         {"ABC", "ABC", "0100"},         {"\"\"", "N/A", "0010"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.value) {
            deliver(std::string("put:\n  sign: ") + c.value + "\n");
            std::string opposite = c.active;
            for (char& flag : opposite) flag = flag == '1' ? '0' : '1';
            opposite.back() = '0';
            h.set_active(opposite);
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                _api__container_set_active(firsts[i], 0);
                _api__container_set_active(seconds[i], 0);
            }
            nuvhost::step_fields(1);
            BOOST_TEST(h.shown() == c.shown);
            BOOST_TEST(h.active() == c.active);
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                BOOST_TEST(nuvhost::is_active(firsts[i]) == (i < 3), "first grandchild " << i);
                BOOST_TEST(!nuvhost::is_active(seconds[i]), "second grandchild " << i);
            }
        }
    }
}

// The thousand separator, the suffix and the decimal point lose their backslashes on the way
// from the parameter to the text; the prefixes and the zero replacement are shown as written.
BOOST_AUTO_TEST_CASE(lorquin_unescapes_separator_suffix_and_decimal_point_only) {
    host h;
    const int p = nuvhost::create_instance("lorquin", h.box, {{"locator", "escape"}});
    BOOST_REQUIRE(p >= 0);
    deliver("put:\n  escape:\n    up: 1234.5\n    down: \"-1234.5\"\n    none: 0\n");
    const struct {
        const char* parameter;
        const char* written;
        const char* sublocator;
        const char* shown;
    } cases[] = {
        {"decimal_point", "\\ ", "up", "1,234 50"},     {"decimal_point", "\\\\", "up", "1,234\\50"},
        {"decimal_point", "\\", "down", "-1,23450"},    {"thousand_separator", "\\'", "up", "1'234.50"},
        {"suffix", " \\%", "up", "1,234.50 %"},         {"plus_prefix", "\\+", "up", "\\+1,234.50"},
        {"minus_prefix", "\\-", "down", "\\-1,234.50"}, {"zero_replacement", "\\0", "none", "\\0"},
    };
    const std::map<std::string, std::string> defaults = {{"decimal_point", "."}, {"thousand_separator", ","},
                                                         {"suffix", ""},         {"plus_prefix", ""},
                                                         {"minus_prefix", "-"},  {"zero_replacement", ""}};
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.parameter << " " << c.written) {
            for (auto const& d : defaults) nuvhost::set_parameter(p, d.first, d.second);
            nuvhost::set_parameter(p, "sublocator", c.sublocator);
            BOOST_REQUIRE(nuvhost::set_parameter(p, c.parameter, c.written));
            BOOST_TEST(h.shown() == c.shown);
        }
    }
}

BOOST_AUTO_TEST_CASE(zandril_shows_or_hides_every_child_by_range) {
    host h({"a", "b", "c"});
    const int p = nuvhost::create_instance("zandril", h.box, {{"locator", "level"}});
    BOOST_REQUIRE(p >= 0);
    const struct {
        const char* value;
        const char* visibility;
        const char* before;
        const char* after;
    } cases[] = {
        {"10", "Show", "010", "111"},   {"-10", "Show", "010", "111"},    {"10.5", "Show", "101", "000"},
        {"abc", "Show", "010", "010"},  {"\"5 \"", "Show", "010", "010"}, {"10", "Hide", "101", "000"},
        {"10.5", "Hide", "010", "111"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.value << " " << c.visibility) {
            nuvhost::set_parameter(p, "locator", "unset");
            nuvhost::set_parameter(p, "visibility", c.visibility);
            deliver(std::string("put:\n  level: ") + c.value + "\n");
            h.set_active(c.before);
            nuvhost::set_parameter(p, "locator", "level");
            BOOST_TEST(h.active() == c.after);
        }
    }
    // The empty value of a path never delivered changes nothing.
    nuvhost::set_parameter(p, "locator", "never");
    BOOST_TEST(h.active() == "111");
}

BOOST_AUTO_TEST_CASE(zandril_with_crossed_bounds_or_no_children) {
    host h({"a", "b"});
    const int p =
        nuvhost::create_instance("zandril", h.box, {{"locator", "level"}, {"input_min", "5"}, {"input_max", "-5"}});
    deliver("put:\n  level: 0\n");
    nuvhost::step_fields(1);
    BOOST_TEST(h.active() == "00");  // nothing is inside, so "Show" hides
    BOOST_REQUIRE(p >= 0);
    const int bare = nuvhost::add_container(nuvhost::add_scene("bare"), "Bare");
    BOOST_TEST(nuvhost::create_instance("zandril", bare, {{"locator", "level"}}) >= 0);
    nuvhost::step_fields(2);
    BOOST_TEST(nuvhost::children_of(bare).empty());
}

BOOST_AUTO_TEST_CASE(trovisk_activates_the_children_named_by_the_value) {
    host h({"a", "b", "", "b", "c"});
    const int p = nuvhost::create_instance("trovisk", h.box, {{"locator", "pick"}});
    BOOST_REQUIRE(p >= 0);
    h.set_active("11111");
    const struct {
        const char* value;
        const char* active;
    } cases[] = {{"b", "01110"}, {"c", "00101"}, {"B", "00100"}, {"none", "00100"}, {"a", "10100"}};
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.value) {
            deliver(std::string("put:\n  pick: ") + c.value + "\n");
            nuvhost::step_fields(1);
            BOOST_TEST(h.active() == c.active);  // the nameless middle child keeps its flag
        }
    }
    BOOST_TEST(nuvhost::the_record().errors.empty());
    // A path never delivered reads as "", which no named child matches.
    nuvhost::set_parameter(p, "locator", "never");
    BOOST_TEST(h.active() == "00100");
}

// Every update applies the value again, so the container shows the feed's value whatever the
// scene did to it meanwhile. A locator text changed in the block without a parameter call (as
// another plug-in writes it) makes a new key.
BOOST_AUTO_TEST_CASE(every_update_applies_the_value_again) {
    host h({"a", "b"});
    const int shown = nuvhost::create_instance("lorquin", h.box, {{"locator", "same"}, {"verbatim", "1"}});
    const int picked = nuvhost::create_instance("trovisk", h.box, {{"locator", "pick"}});
    BOOST_REQUIRE(shown >= 0 && picked >= 0);
    deliver("put:\n  same: A\n  pick: a\n");
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "A");
    BOOST_TEST(h.active() == "10");

    nuvhost::set_text_field(h.text, "text", "edited");
    h.set_active("01");
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "A");
    BOOST_TEST(h.active() == "10");

    deliver_between_fields("same", "B");
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "B");

    static const char other[] = "other";
    deliver_between_fields("other", "C");
    const char* saved = read_slot<const char*>(shown, 2);
    write_slot<const char*>(shown, 2, other);
    nuvhost::step_fields(1);
    BOOST_TEST(h.shown() == "C");
    write_slot(shown, 2, saved);
}

// While a feed plug-in is loaded, what the receive thread logs reaches the host's console record,
// where the nuv program's record shows it too; once the plug-ins are unloaded, std::clog's text
// goes where it went before.
BOOST_AUTO_TEST_CASE(the_receivers_messages_reach_the_hosts_console_while_loaded) {
    const std::string message = "UDP packet ignored: its \"put\" holds no mapping\n";
    std::ostringstream before;
    std::clog.rdbuf(before.rdbuf());
    std::string console, printed;
    {
        host h;
        std::clog << "while loaded\n";
        BOOST_REQUIRE(nuvhost::create_instance("trovisk", h.box, {{"locator", "x"}}) >= 0);
        send_datagram("put: 2\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((console = nuvhost::console_text()).find(message) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        printed = nuvhost::print_record();
    }
    const std::size_t at = console.find(message);
    BOOST_REQUIRE(at != std::string::npos);
    const std::size_t line_start = console.rfind('\n', at) == std::string::npos ? 0 : console.rfind('\n', at) + 1;
    const std::string line = console.substr(line_start, at + message.size() - line_start);
    BOOST_TEST(printed.find("console: " + line) != std::string::npos);
    BOOST_TEST(console.find("while loaded\n") != std::string::npos);
    std::clog << "after unloading\n";
    BOOST_TEST(before.str() == "after unloading\n");
    // Not the log stream switch: it would keep sending text to `before` once it is gone.
    std::clog.rdbuf(standard_clog);
}
