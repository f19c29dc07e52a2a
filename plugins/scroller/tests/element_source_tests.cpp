#include "element_source.hpp"

#include "channels/channel_names.hpp"
#include "channels/named_mapping.hpp"
#include "channels/ticker_endpoint.hpp"
#include "support/private_object_folder.h"

#include <boost/test/unit_test.hpp>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

bool event_set(const ticker_endpoint& service) {
    return WaitForSingleObject(service.request_event(), 0) == WAIT_OBJECT_0;
}

// The service's end of the ticker "news" in a private object folder, and the Scroller's end.
struct channel {
    private_object_folder objects{"scroller-source"};
    ticker_endpoint service{"news"};
    named_mapping slot{element_slot_name("news"), channel_size};  // the slot, opened by name as another writer would
    SharedMemorySource source{"news"};

    // The service puts an element into the slot and hands it to the reader.
    void put(const std::string& design, const std::list<record_value>& values) {
        BOOST_REQUIRE(service.write_element("key", design, values));
        service.reset_event();
    }
    // Puts the record's bytes into the slot as they are.
    void put_bytes(const std::string& record) {
        std::memcpy(slot.view(), record.data(), record.size());
        service.reset_event();
    }
    void put_empty() {
        service.write_empty_element();
        service.reset_event();
    }
};

struct triple {
    std::string part, attribute, value;
};

std::vector<triple> read_all(ElementSource& source) {
    std::vector<triple> read;
    triple t;
    while (read.size() < 10 && source.readTriple(t.part, t.attribute, t.value)) read.push_back(t);
    return read;
}

std::string joined(const std::vector<triple>& triples) {
    std::string text;
    for (const triple& t : triples) text += "[" + t.part + "|" + t.attribute + "|" + t.value + "]";
    return text;
}

}  // namespace

BOOST_AUTO_TEST_CASE(a_free_slot_has_no_element_and_is_left_alone) {
    channel c;
    BOOST_CHECK(event_set(c.service));  // construction asked for an element
    std::string header = "unchanged";
    BOOST_CHECK(!c.source.hasElement());
    BOOST_CHECK(!c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "unchanged");
    BOOST_CHECK(event_set(c.service));
}

BOOST_AUTO_TEST_CASE(the_empty_record_is_handed_back_by_has_element) {
    channel c;
    c.put_empty();
    std::string header = "x";
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "");
    BOOST_CHECK(!event_set(c.service));
    BOOST_CHECK(!c.source.hasElement());
    BOOST_CHECK(event_set(c.service));
}

BOOST_AUTO_TEST_CASE(an_element_is_read_header_then_triples_and_the_last_read_frees_the_slot) {
    channel c;
    c.put("D", {{{"title", "text"}, "Hello"}, {{"box", "color"}, "1 0 0"}});
    BOOST_CHECK(c.source.hasElement());
    std::string header;
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "D");
    // Reading the header again starts over; the triples follow the second read.
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "D");
    BOOST_CHECK(!event_set(c.service));
    BOOST_CHECK_EQUAL(joined(read_all(c.source)), "[title|text|Hello][box|color|1 0 0]");
    BOOST_CHECK(event_set(c.service));
    BOOST_CHECK(!c.source.readHeader(header));

    // The next element follows in the same slot.
    c.put("E", {});
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "E");
    BOOST_CHECK(read_all(c.source).empty());
    BOOST_CHECK(event_set(c.service));
}

BOOST_AUTO_TEST_CASE(a_triple_with_an_empty_part_ends_the_element) {
    using namespace std::string_literals;
    channel c;
    c.put_bytes("D\0\0text\0lost\0p\0a\0v\0\0"s);
    std::string header;
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK(read_all(c.source).empty());
    BOOST_CHECK(event_set(c.service));

    // The service never writes such a triple: it leaves the value out, and the rest arrives.
    c.put("D", {{{"", "text"}, "lost"}, {{"p", "a"}, "v"}});
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(joined(read_all(c.source)), "[p|a|v]");
}

// Nobody has shown an element that waits in the slot, so a new source (Soft Init, a new ticker)
// reads it first, from its header, however far an earlier source had read it. A slot without an
// element is handed back, which asks the service for one.
BOOST_AUTO_TEST_CASE(a_new_source_takes_the_element_waiting_in_the_slot) {
    channel c;
    c.put("D", {{{"a", "text"}, "1"}, {{"b", "text"}, "2"}});
    std::string header;
    BOOST_REQUIRE(c.source.readHeader(header));
    triple t;
    BOOST_REQUIRE(c.source.readTriple(t.part, t.attribute, t.value));
    SharedMemorySource again("news");
    BOOST_CHECK(!event_set(c.service));
    BOOST_CHECK(again.hasElement());
    BOOST_CHECK(again.readHeader(header));
    BOOST_CHECK_EQUAL(header, "D");
    BOOST_CHECK_EQUAL(joined(read_all(again)), "[a|text|1][b|text|2]");
    BOOST_CHECK(event_set(c.service));

    c.put_empty();
    SharedMemorySource after_empty("news");
    BOOST_CHECK(event_set(c.service));
    BOOST_CHECK(!after_empty.readHeader(header));
}

// The trigger reads a header to see whether an element is at hand and then leaves the element
// where it was: the next header read gives it again, with all its triples.
BOOST_AUTO_TEST_CASE(a_kept_element_is_read_again) {
    StaticSource list("(A (x,y,z)(p,q,r))(B)");
    std::string header;
    BOOST_CHECK(list.readHeader(header));
    list.keep_element();
    BOOST_CHECK(list.readHeader(header));
    BOOST_CHECK_EQUAL(header, "A");
    triple t;
    BOOST_CHECK(list.readTriple(t.part, t.attribute, t.value));
    // The rest of A is skipped up to the first ")", as always, and B comes, also when kept.
    BOOST_CHECK(list.readHeader(header));
    BOOST_CHECK_EQUAL(header, "B");
    list.keep_element();
    BOOST_CHECK(list.readHeader(header));
    BOOST_CHECK_EQUAL(header, "B");
    BOOST_CHECK(list.readHeader(header));
    BOOST_CHECK_EQUAL(header, "A");
    BOOST_CHECK_EQUAL(joined(read_all(list)), "[x|y|z][p|q|r]");

    channel c;
    c.put("D", {{{"a", "text"}, "1"}});
    BOOST_CHECK(c.source.readHeader(header));
    c.source.keep_element();
    BOOST_CHECK(!event_set(c.service));
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "D");
    BOOST_CHECK_EQUAL(joined(read_all(c.source)), "[a|text|1]");
}

BOOST_AUTO_TEST_CASE(a_record_without_an_end_is_not_read_past_the_view) {
    channel c;
    char* view = c.slot.view();
    // A header, one whole triple, then a part that runs to the last byte of the view.
    std::memset(view, 'x', channel_size);
    std::memcpy(view, "D\0p\0a\0v\0", 8);
    c.service.reset_event();
    std::string header;
    BOOST_CHECK(c.source.hasElement());
    BOOST_CHECK(c.source.readHeader(header));
    BOOST_CHECK_EQUAL(header, "D");
    BOOST_CHECK_EQUAL(joined(read_all(c.source)), "[p|a|v]");  // the element ends at the view's end
    BOOST_CHECK(event_set(c.service));

    // A header that is never ended: no element, handed back.
    std::memset(view, 'y', channel_size);
    c.service.reset_event();
    BOOST_CHECK(!c.source.hasElement());
    BOOST_CHECK(event_set(c.service));
}

BOOST_AUTO_TEST_CASE(a_static_list_is_read_in_a_cycle) {
    StaticSource source(" (A (x,y,z)\n(p,q,r))\t(B)");
    BOOST_CHECK(source.hasElement());
    std::string header;
    for (int round = 0; round < 2; ++round) {
        BOOST_CHECK(source.readHeader(header));
        BOOST_CHECK_EQUAL(header, "A");
        BOOST_CHECK_EQUAL(joined(read_all(source)), "[x|y|z][p|q|r]");
        BOOST_CHECK(source.readHeader(header));
        BOOST_CHECK_EQUAL(header, "B");
        BOOST_CHECK(read_all(source).empty());
    }
}

BOOST_AUTO_TEST_CASE(static_list_quirks) {
    struct row {
        const char* text;
        int header_reads;  // readHeader calls before the triples are read
        const char* header;
        const char* triples;
    } rows[] = {
        // The second header read skips only to the first triple's ")".
        {"(A (x,y,z)(p,q,r))", 2, "p,q,r", ""},
        {"(A (x,y))", 1, "A", "[x|y|]"},
        {"(A (x))", 1, "A", "[x||]"},
        {"(A (x, y ,z,w))", 1, "A", "[x| y |z,w]"},
        {"(A\tB (x,y,z))", 1, "A\tB", "[x|y|z]"},
        {"(A (x,y,z", 1, "A", "[x|y|z]"},
        {"()", 3, "", ""},
    };
    for (const row& r : rows) {
        BOOST_TEST_CONTEXT(r.text) {
            StaticSource source(r.text);
            std::string header;
            for (int i = 0; i < r.header_reads; ++i) BOOST_CHECK(source.readHeader(header));
            BOOST_CHECK_EQUAL(header, r.header);
            BOOST_CHECK_EQUAL(joined(read_all(source)), r.triples);
        }
    }
    StaticSource empty("");
    std::string header;
    BOOST_CHECK(!empty.hasElement());
    BOOST_CHECK(!empty.readHeader(header));
}

BOOST_AUTO_TEST_CASE(the_source_text_chooses_the_source) {
    private_object_folder objects{"scroller-source"};
    BOOST_CHECK(!make_element_source(""));
    BOOST_CHECK(dynamic_cast<StaticSource*>(make_element_source("(A)").get()));
    // The ticker name is the whole text, blanks kept.
    ticker_endpoint blank(" news"), plain("news");
    BOOST_CHECK(dynamic_cast<ticker_source*>(make_element_source(" news").get()));
    BOOST_CHECK(event_set(blank));
    BOOST_CHECK(!event_set(plain));
}

// The ticker's slot file cut short under the Scroller's source: the source reads as a free slot,
// says once that the object lost its file, and, once the service made the ticker's objects anew,
// opens them within a second and reads the service's elements again.
BOOST_AUTO_TEST_CASE(a_ticker_source_lets_a_cut_slot_go_and_opens_the_one_made_anew) {
    private_object_folder objects{"scroller-source"};
    std::vector<std::string> said;
    std::unique_ptr<ticker_endpoint> service(new ticker_endpoint("news"));
    std::unique_ptr<ElementSource> source =
        make_element_source("news", [&said](const std::string& reason) { said.push_back(reason); });
    BOOST_REQUIRE(source);
    BOOST_REQUIRE(event_set(*service));
    BOOST_REQUIRE(service->write_element("key", "before", {}));
    service->reset_event();
    std::string header;
    source->keep_open();
    BOOST_REQUIRE(source->readHeader(header));
    BOOST_CHECK_EQUAL(header, "before");

    BOOST_REQUIRE(::truncate(objects.object_file("memnews").c_str(), 0) == 0);
    source->keep_open();
    BOOST_CHECK(!source->hasElement());
    BOOST_CHECK(!source->readHeader(header));
    source->keep_open();
    BOOST_REQUIRE_EQUAL(said.size(), 1u);
    BOOST_CHECK_EQUAL(said[0],
                      "The ticker's object memnews lost its file: another process cut it short. Delete the "
                      "ticker and add it again.");

    // The ticker deleted and added again: new objects, which the source opens within a second.
    service.reset();
    service.reset(new ticker_endpoint("news"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!event_set(*service) && std::chrono::steady_clock::now() < deadline) {
        source->keep_open();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    BOOST_REQUIRE(event_set(*service));
    BOOST_REQUIRE(service->write_element("key", "after", {}));
    service->reset_event();
    source->keep_open();
    BOOST_REQUIRE(source->readHeader(header));
    BOOST_CHECK_EQUAL(header, "after");
    BOOST_CHECK_EQUAL(said.size(), 1u);
}
