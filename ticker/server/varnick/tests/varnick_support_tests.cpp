// The pieces the exerciser's cases stand on: the revocable pointer, the group document of the
// COM walk, the waiting idiom, and the fake data hub's request recording and answers (on its
// fixed port 8629, from the response file in a private working folder).

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "fake_karvex_hub.hpp"
#include "revocable_ptr.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/protocol/client_factory_base.hpp"
#include "soul/net/connect_tcp.hpp"
#include "soul/protocol/protocol.hpp"
#include "test_nuv_tickers_api.hpp"

namespace {

// The nodes on a revocable list, front first.
std::vector<revocable_node*> nodes_of(revocable_head* head) {
    // The walk follows each node's first link from the list head. It stops at ten nodes, so a list
    // whose links loop back still gives a finite vector, which then fails the comparison.
    std::vector<revocable_node*> nodes;
    for (revocable_node* node = head->first; node != nullptr && nodes.size() < 10; node = node->first)
        nodes.push_back(node);
    return nodes;
}

// A revocable pointer that writes its name into a shared record when revoked.
struct named_ptr : revocable_ptr<soul::asyncore> {
    // record is held by reference, so the vector must outlive every revocation that writes to it.
    named_ptr(std::string name, std::vector<std::string>& record) : name(name), record(record) {}
    void revoked() override { record.push_back(name); }
    using revocable_ptr<soul::asyncore>::operator=;

    std::string name;
    std::vector<std::string>& record;
};

}  // namespace

BOOST_AUTO_TEST_SUITE(revocable_pointer)

BOOST_AUTO_TEST_CASE(assignments_keep_one_entry_per_pointer) {
    soul::asyncore a;
    soul::asyncore b;
    std::vector<std::string> record;
    named_ptr p("p", record);

    // p is not linked yet, so unlink returns at once on the null back, and the target stays null.
    p = nullptr;
    BOOST_CHECK(!p);
    BOOST_CHECK(p.back == nullptr);

    // The second assignment first unlinks p, setting the head's first to null, and then links p
    // again at the front. The list therefore holds p once, not twice.
    p = &a;
    p = &a;
    BOOST_CHECK(p.get() == &a);
    BOOST_CHECK(nodes_of(a.get_lifespan()) == std::vector<revocable_node*>{&p});

    // Reassigning to b unlinks p from a's list before linking it into b's list.
    p = &b;
    BOOST_CHECK(nodes_of(a.get_lifespan()).empty());
    BOOST_CHECK(nodes_of(b.get_lifespan()) == std::vector<revocable_node*>{&p});

    p = nullptr;
    BOOST_CHECK(!p);
    BOOST_CHECK(nodes_of(b.get_lifespan()).empty());
    // Unlinking through assignment never calls revoked; only the target's owner does.
    BOOST_CHECK(record.empty());
}

// Each assignment links at the front, so the list reads second, first. The record shows that
// revocation follows that order and also clears each pointer's target and links.
BOOST_AUTO_TEST_CASE(the_owner_going_revokes_every_pointer_last_assigned_first) {
    std::vector<std::string> record;
    named_ptr first("first", record);
    named_ptr second("second", record);
    {
        soul::asyncore loop;
        first = &loop;
        second = &loop;
        BOOST_CHECK((nodes_of(loop.get_lifespan()) == std::vector<revocable_node*>{&second, &first}));
    }
    BOOST_CHECK(!first);
    BOOST_CHECK(!second);
    BOOST_CHECK(first.back == nullptr && first.first == nullptr);
    BOOST_CHECK((record == std::vector<std::string>{"second", "first"}));
}

BOOST_AUTO_TEST_CASE(a_pointer_that_ends_first_leaves_the_list) {
    std::vector<std::string> record;
    soul::asyncore loop;
    // kept is declared after loop, so it is destroyed first and unlinks itself before the loop's
    // list goes.
    named_ptr kept("kept", record);
    kept = &loop;
    {
        // gone ends before the loop does, so its destructor unlinks it. The head's first becomes
        // &kept, and kept.back becomes gone's back, the lifespan; no revocation happens.
        named_ptr gone("gone", record);
        gone = &loop;
    }
    BOOST_CHECK(nodes_of(loop.get_lifespan()) == std::vector<revocable_node*>{&kept});
    BOOST_CHECK(kept.back == loop.get_lifespan());
    BOOST_CHECK(record.empty());
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_CASE(group_document_of_the_com_walk) {
    // The expected text is built narrow and widened character by character, which holds only
    // because every case is plain ASCII.
    const struct {
        const char* name;
        const char* design;
        const char* text;
        std::string expected;
    } cases[] = {
        {"unittest_1", "design1", "label1",
         "<ticker>" + std::string(28, ' ') + "<group name=\"unittest_1\">" + std::string(26, ' ') +
             "<element key=\"1\">" + std::string(26, ' ') + "<design>design1</design>" + std::string(26, ' ') +
             "<value label=\"1\" attribute=\"control\">label1</value>" + std::string(26, ' ') + "</element>" +
             std::string(26, ' ') + "</group>" + std::string(26, ' ') + "</ticker>"},
        // Inserted as they are, without escaping.
        {"a&b", "<d>", "x\"y",
         "<ticker>" + std::string(28, ' ') + "<group name=\"a&b\">" + std::string(26, ' ') + "<element key=\"1\">" +
             std::string(26, ' ') + "<design><d></design>" + std::string(26, ' ') +
             "<value label=\"1\" attribute=\"control\">x\"y</value>" + std::string(26, ' ') + "</element>" +
             std::string(26, ' ') + "</group>" + std::string(26, ' ') + "</ticker>"},
    };
    for (auto const& c : cases) {
        BSTR document = make_group_xml(c.name, c.design, c.text);
        BOOST_REQUIRE(document != nullptr);
        // The copy takes its length from SysStringLen and is made before the caller frees the
        // string it owns.
        const std::wstring wide(document, SysStringLen(document));
        SysFreeString(document);
        BOOST_CHECK(wide == std::wstring(c.expected.begin(), c.expected.end()));
    }
}

BOOST_AUTO_TEST_SUITE(waiting_idiom)

BOOST_AUTO_TEST_CASE(a_condition_that_holds_runs_no_loop_step) {
    soul::asyncore core;
    bool stepped = false;
    // The queued task runs only if a loop step runs, so stepped shows whether core.process was
    // ever called.
    core.run_on_main_thread([&stepped] { stepped = true; }, "marker");
    int tests = 0;
    wait_until(core, [&tests] {
        ++tests;
        return true;
    });
    // The condition held at attempt 0, so wait_until returned before its first core.process.
    BOOST_CHECK_EQUAL(tests, 1);
    BOOST_CHECK(!stepped);
}

// With nothing to do, the steps could each wait up to their limit of 0, 1, …, 99 ms, about 4950 ms
// in all. There is no test after the last step, so the count is exactly 100.
BOOST_AUTO_TEST_CASE(a_condition_that_never_holds_is_tested_one_hundred_times) {
    soul::asyncore core;
    int tests = 0;
    // Queued tasks keep every loop step short.
    for (int i = 0; i < 100; ++i) core.run_on_main_thread([] {}, "filler");
    wait_until(core, [&tests] {
        ++tests;
        return false;
    });
    BOOST_CHECK_EQUAL(tests, 100);
}

BOOST_AUTO_TEST_SUITE_END()

namespace {

// A minimal hub answer whose exact bytes the cases compare with what the client receives.
const std::string response = "HTTP/1.0 200 OK\n\n<GROUP id=\"default\"><SECURITIES/></GROUP>\n---KarvexSeparator---\n";

// The response file in a private working folder while the fixture lives.
struct hub_folder {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. The change
    // of folder lets the hub find the response file in its working folder.
    hub_folder() {
        char name[] = "/tmp/varnick-hub-XXXXXX";
        BOOST_REQUIRE(::mkdtemp(name) != nullptr);
        folder = name;
        BOOST_REQUIRE(::getcwd(previous, sizeof previous) != nullptr);
        BOOST_REQUIRE_EQUAL(::chdir(folder.c_str()), 0);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any case starts the hub.
        std::ofstream(folder + "/sample_karvexp_response.txt") << response;
    }
    ~hub_folder() {
        // The previous folder is restored before the temporary one is emptied; a failure aborts
        // instead of letting later cases run in a removed folder. The file is removed before
        // rmdir, which only removes an empty folder.
        if (::chdir(previous) != 0) std::abort();
        std::remove((folder + "/sample_karvexp_response.txt").c_str());
        ::rmdir(folder.c_str());
    }

    std::string folder;
    char previous[4096];
};

// A client of the fake hub that keeps every byte it receives.
class collecting_protocol : public soul::protocol {
public:
    // Data is appended, so bytes from several reads and several answers build up in one string.
    void data_received(soul::buffer_range const& data) override { received.append(data.data, data.length); }
    void connection_lost() override { lost = true; }

    std::string received;
    bool lost = false;
};

// Connection failures are ignored here; a client that never connects leaves proto null, which the
// waits and requirements that follow catch.
class collecting_factory : public soul::client_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        proto = boost::make_shared<collecting_protocol>();
        return proto;
    }
    void client_connection_failed(boost::shared_ptr<soul::connector_base>, boost::shared_ptr<std::exception>) override {
    }
    void client_connection_lost(boost::shared_ptr<soul::connector_base>, boost::shared_ptr<std::exception>) override {}

    boost::shared_ptr<collecting_protocol> proto;
};

boost::shared_ptr<collecting_factory> connect_client(soul::asyncore& core) {
    const boost::shared_ptr<collecting_factory> client = boost::make_shared<collecting_factory>();
    // The connection completes only during later loop steps, so callers wait for proto before
    // using it.
    soul::connect_tcp(core.get_shared_ptr(), client, "127.0.0.1", "8629");
    return client;
}

}  // namespace

// Each case in this suite runs in its own temporary folder holding the response file.
BOOST_FIXTURE_TEST_SUITE(fake_hub, hub_folder)

// Each row writes its chunks one at a time; after each, the hub has recorded `request` and the
// client has received `answers` copies of the response file.
BOOST_AUTO_TEST_CASE(requests_are_recorded_by_line_and_answered_per_empty_line) {
    struct step {
        const char* chunk;
        const char* request;
        int answers;
    };
    const struct {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"CR LF line ends", {{"KarvexID: 0\r\nGET /x HTTP/1.0\r\n\r\n", "KarvexID: 0\nGET /x HTTP/1.0\n\n", 1}}},
        {"bare LF line ends", {{"KarvexID: 0\nGET /x HTTP/1.0\n\n", "KarvexID: 0\nGET /x HTTP/1.0\n\n", 1}}},
        {"a request in pieces",
         {{"KarvexID: 0\r\nGE", "KarvexID: 0\n", 0},
          {"T /x HTTP/1.0\r", "KarvexID: 0\n", 0},
          {"\n\r", "KarvexID: 0\nGET /x HTTP/1.0\n", 0},
          {"\n", "KarvexID: 0\nGET /x HTTP/1.0\n\n", 1}}},
        {"two requests on one connection",
         {{"GET /a\r\n\r\n", "GET /a\n\n", 1}, {"GET /b\r\n\r\n", "GET /a\n\nGET /b\n\n", 2}}},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // The loop is made inside each row, so each row's server, which listens for as long as
            // its loop, ends before the next row listens on 8629 again.
            soul::asyncore core;
            const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
            const boost::shared_ptr<collecting_factory> client = connect_client(core);
            wait_until(core, [&] { return client->proto && ufactory->proto; });
            BOOST_REQUIRE(client->proto);
            BOOST_REQUIRE(ufactory->proto);
            for (step const& s : c.steps) {
                // In the "in pieces" row, the trailing "\r" of the second chunk does not yet end a
                // line; "\n\r" ends the GET line, and the final "\n" ends the empty line that
                // brings the one answer.
                client->proto->write(soul::buffer_range(s.chunk, static_cast<unsigned>(std::string(s.chunk).size())));
                std::string answered;
                // answered is the response repeated once per answer expected so far; the second
                // step of the two-request row expects two copies, since received accumulates.
                for (int i = 0; i < s.answers; ++i) answered += response;
                wait_until(
                    core, [&] { return ufactory->proto->request == s.request && client->proto->received == answered; });
                BOOST_CHECK_EQUAL(ufactory->proto->request, s.request);
                // got_request stays false while no empty line has arrived, which is the case for
                // the first three steps of the "in pieces" row.
                BOOST_CHECK_EQUAL(ufactory->proto->got_request, s.answers > 0);
                BOOST_CHECK_EQUAL(client->proto->received, answered);
            }
            // All the steps went over the one connection the hub accepted.
            BOOST_CHECK_EQUAL(ufactory->connected, 1);
        }
    }
}

BOOST_AUTO_TEST_CASE(connections_are_counted_until_lost_and_the_latest_is_kept) {
    soul::asyncore core;
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    const boost::shared_ptr<collecting_factory> first = connect_client(core);
    wait_until(core, [&] { return ufactory->connected == 1 && first->proto; });
    BOOST_REQUIRE(ufactory->proto);
    // Kept so the check after the second connection shows that proto was replaced by the latest
    // accepted protocol.
    const boost::shared_ptr<karvex_server_protocol> first_served = ufactory->proto;

    const boost::shared_ptr<collecting_factory> second = connect_client(core);
    wait_until(core, [&] { return ufactory->connected == 2 && second->proto; });
    BOOST_CHECK_EQUAL(ufactory->connected, 2);
    BOOST_CHECK(ufactory->proto != first_served);

    // The client drops the first connection, the hub the second; both sides see each loss.
    first->proto->lose_connection();
    wait_until(core, [&] { return ufactory->connected == 1 && first->proto->lost; });
    BOOST_CHECK_EQUAL(ufactory->connected, 1);
    BOOST_CHECK(first->proto->lost);
    // proto now belongs to the second connection, so here the hub drops the second connection from
    // its own side.
    ufactory->proto->lose_connection();
    wait_until(core, [&] { return ufactory->connected == 0 && second->proto->lost; });
    BOOST_CHECK_EQUAL(ufactory->connected, 0);
    BOOST_CHECK(second->proto->lost);
}

BOOST_AUTO_TEST_CASE(a_missing_response_file_reaches_the_waiting_case) {
    // This removes the file the fixture wrote in the current, temporary folder, before the hub is
    // started.
    std::remove("sample_karvexp_response.txt");
    soul::asyncore core;
    const boost::shared_ptr<karvex_factory> ufactory = start_fake_karvex_server(core);
    const boost::shared_ptr<collecting_factory> client = connect_client(core);
    wait_until(core, [&] { return client->proto && ufactory->proto; });
    BOOST_REQUIRE(client->proto);
    client->proto->write(soul::buffer_range("GET /\r\n\r\n", 9));
    // The case expects the failure to open the file to surface as a std::runtime_error from a loop
    // step inside wait_until. The condition never holds, so the loop keeps stepping until that
    // happens.
    BOOST_CHECK_EXCEPTION(wait_until(core, [] { return false; }), std::runtime_error,
                          [](std::runtime_error const& error) {
                              return std::string(error.what()) == "Could not open: sample_karvexp_response.txt";
                          });
    // No answer was sent, because opening the file failed.
    BOOST_CHECK_EQUAL(client->proto->received, "");
}

BOOST_AUTO_TEST_SUITE_END()
