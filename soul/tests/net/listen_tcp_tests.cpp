#include <boost/test/unit_test.hpp>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "net_test_support.hpp"
#include "support/descriptor_count.h"
#include "support/descriptor_exhaustion.h"
#include "support/loop_stepping.hpp"
#include "soul/net/address_name.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/io_failure.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/net/server_socket_request.hpp"
#include "soul/net/set_local_logger_from_core_if_missing.hpp"
#include "soul/protocol/singleton_factory.hpp"
#include "soul/net/socket.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/net/win32_acceptor.hpp"

using loop_stepping::step_until;

namespace {

struct server_fixture {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    std::unique_ptr<soul::asyncore> loop{new soul::asyncore(logger)};
    boost::shared_ptr<net_test::recording_factory> factory = boost::make_shared<net_test::recording_factory>();

    server_fixture() { factory->set_logger(logger); }
    recording_logger const& log() const { return *logger; }
};

bool starts_with(std::string const& text, std::string const& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_port_chosen_by_the_system_serves_many_clients_through_one_accept, server_fixture) {
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop->get_shared_ptr(), 0, factory);
    soul::IPv4Address host = port->get_host();
    BOOST_CHECK_NE(host.port, 0);
    BOOST_CHECK_EQUAL(host.host, "0.0.0.0");
    BOOST_CHECK_EQUAL(host.protocol_name, "");
    BOOST_CHECK_EQUAL(log().find("Server listening.").labels, "root/0");

    // Clients connect at once, from their own threads; each says who it is. The threads only
    // note their outcome: the checks are made on this thread, as Boost.Test needs.
    const int client_count = 16;
    std::vector<SOCKET> clients(client_count, INVALID_SOCKET);
    std::vector<int> connect_errors(client_count, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < client_count; ++i)
        threads.emplace_back([&, i] {
            clients[i] = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
            sockaddr_in target = loopback::address(static_cast<unsigned short>(host.port));
            if (clients[i] == INVALID_SOCKET ||
                connect(clients[i], reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
                connect_errors[i] = WSAGetLastError();
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < client_count; ++i)
        BOOST_REQUIRE_MESSAGE(connect_errors[i] == 0, "client " << i << " could not connect: " << connect_errors[i]);
    std::set<std::string> expected_names;
    for (SOCKET client : clients) {
        expected_names.insert("127.0.0.1:" + std::to_string(loopback::port_of(client)));
        BOOST_REQUIRE_EQUAL(send(client, "hi", 2, 0), 2);
    }
    BOOST_REQUIRE(step_until(*loop, [&] {
        if (factory->built.size() != static_cast<std::size_t>(client_count)) return false;
        for (auto const& p : factory->built)
            if (p->received != "hi") return false;
        return true;
    }));
    std::set<std::string> names;
    for (auto const& p : factory->built) {
        BOOST_CHECK_EQUAL(p->made, 1);
        names.insert(p->get_connection()->name());
    }
    BOOST_CHECK(names == expected_names);
    BOOST_CHECK_EQUAL(log().count(45, "Accepted 127.0.0.1:"), client_count);
    for (SOCKET client : clients) closesocket(client);
    BOOST_REQUIRE(step_until(*loop, [&] {
        for (auto const& p : factory->built)
            if (p->lost != 1) return false;
        return true;
    }));
    port->dispose();
}

BOOST_FIXTURE_TEST_CASE(a_port_in_use_throws_bind_failed_and_is_free_after_dispose, server_fixture) {
    boost::shared_ptr<soul::listening_port_base> first = soul::listen_tcp(loop->get_shared_ptr(), 0, factory);
    const int port = first->get_host().port;
    try {
        soul::listen_tcp(loop->get_shared_ptr(), port, factory);
        BOOST_ERROR("the second listen on a port in use succeeded");
    } catch (soul::net::bind_failed const& failure) {
        BOOST_CHECK(starts_with(failure.what(), "bind failed: (0x00002740)"));
    }
    BOOST_CHECK_EQUAL(log().find("Server listening.").labels, "root/0");

    // Disposed: the accept in flight ends, no connection is made, and the acceptor goes.
    boost::weak_ptr<soul::listening_port_base> watched = first;
    first->dispose();
    first.reset();
    BOOST_REQUIRE(step_until(*loop, [&] { return watched.expired(); }));
    BOOST_CHECK(factory->built.empty());
    BOOST_CHECK_EQUAL(log().count(45, "Server port shutdown."), 1);
    boost::shared_ptr<soul::listening_port_base> again = soul::listen_tcp(loop->get_shared_ptr(), port, factory);
    BOOST_CHECK_EQUAL(again->get_host().port, port);
    again->dispose();
}

BOOST_FIXTURE_TEST_CASE(a_dropped_handle_keeps_serving_and_a_destroyed_loop_frees_the_port, server_fixture) {
    int port = soul::listen_tcp(loop->get_shared_ptr(), 0, factory)->get_host().port;
    SOCKET client = loopback::connect_client(static_cast<unsigned short>(port));
    BOOST_REQUIRE(step_until(*loop, [&] { return factory->built.size() == 1; }));
    // The server side closes first, so its end of the connection lingers in TIME_WAIT.
    factory->built[0]->lose_connection();
    BOOST_REQUIRE(step_until(*loop, [&] { return factory->built[0]->lost == 1; }));
    closesocket(client);
    loop.reset();
    BOOST_CHECK_EQUAL(log().count(45, "Server port shutdown."), 1);
    soul::asyncore next_loop;
    boost::shared_ptr<soul::listening_port_base> again = soul::listen_tcp(next_loop.get_shared_ptr(), port, factory);
    BOOST_CHECK_EQUAL(again->get_host().port, port);
    again->dispose();
}

// Clients connecting while the process has no descriptors left: each is taken with the spare
// descriptor and closed at once, unserved, whether the accept itself or the next accept's socket
// lacked a descriptor (one line a second in the log at most); once descriptors are free again a
// new client is served. The spare is taken again after each use, so a second famine after the
// first has passed is met the same way.
BOOST_FIXTURE_TEST_CASE(clients_without_a_descriptor_are_closed_at_once_and_accepting_resumes, server_fixture) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime needs descriptors of its own for its checks; without any it
    // reports errors that are not there.
    BOOST_TEST_MESSAGE("skipped under the sanitizers: they cannot run without descriptors");
    return;
#endif
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop->get_shared_ptr(), 0, factory);
    sockaddr_in target = loopback::address(static_cast<unsigned short>(port->get_host().port));
    // Three clients a famine: two come while descriptors lack, one after.
    const char* const famines[] = {"first famine", "second famine, after the first has passed"};
    std::vector<SOCKET> clients;
    for (std::size_t i = 0; i < 3 * (sizeof famines / sizeof famines[0]); ++i) {
        clients.push_back(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED));
        BOOST_REQUIRE(clients.back() != INVALID_SOCKET);
        ULONG non_blocking = 1;
        BOOST_REQUIRE_EQUAL(ioctlsocket(clients.back(), FIONBIO, &non_blocking), 0);
    }
    // The server closed the client: its read ends, or fails other than for want of data.
    auto closed = [](SOCKET client) {
        char byte;
        const int n = recv(client, &byte, 1, 0);
        return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
    };
    loop_stepping::step_for(*loop, 50);  // the loop's own descriptors exist before they run out
    // The spare is a descriptor on /dev/null; standard input may be one too.
    const int on_dev_null = descriptors_on(::getpid(), "/dev/null");
    for (std::size_t famine = 0; famine < sizeof famines / sizeof famines[0]; ++famine) {
        BOOST_TEST_CONTEXT(famines[famine]) {
            SOCKET const* const these = &clients[3 * famine];
            {
                descriptor_exhaustion exhausted;
                // The accept in flight has its socket but no descriptor for the connection.
                const int first_connected = connect(these[0], reinterpret_cast<sockaddr*>(&target), sizeof target);
                const bool first_closed = step_until(*loop, [&] { return closed(these[0]); });
                // The descriptor the failed accept gave back is taken too: the next accept cannot
                // even get its socket.
                exhausted.refill();
                const int second_connected = connect(these[1], reinterpret_cast<sockaddr*>(&target), sizeof target);
                const bool second_closed = step_until(*loop, [&] { return closed(these[1]); });
                exhausted.release();
                BOOST_REQUIRE_EQUAL(first_connected, 0);
                BOOST_REQUIRE_EQUAL(second_connected, 0);
                BOOST_CHECK(first_closed);
                BOOST_CHECK(second_closed);
                BOOST_CHECK_EQUAL(factory->built.size(), famine);
                // One line for the first famine's two; later lines depend on the time between.
                if (famine == 0)
                    BOOST_CHECK_EQUAL(
                        log().count(20, "Out of descriptors: a new connection was closed at once, unserved."), 1);
                BOOST_CHECK_EQUAL(log().count(20, "Accept failed"), 0);
                BOOST_CHECK_EQUAL(log().count(20, "Couldn't prepare the next accept"), 0);
            }
            BOOST_REQUIRE_EQUAL(connect(these[2], reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
            BOOST_REQUIRE(step_until(*loop, [&] { return factory->built.size() == famine + 1; }));
            BOOST_CHECK_EQUAL(factory->built[famine]->get_connection()->name(),
                              "127.0.0.1:" + std::to_string(loopback::port_of(these[2])));
            BOOST_REQUIRE_EQUAL(send(these[2], "late", 4, 0), 4);
            BOOST_REQUIRE(step_until(*loop, [&] { return factory->built[famine]->received == "late"; }));
            // The spare is held again, for the next famine.
            BOOST_CHECK_EQUAL(descriptors_on(::getpid(), "/dev/null"), on_dev_null);
        }
    }
    for (SOCKET client : clients) closesocket(client);
    port->dispose();
}

// The next accept cannot get a socket (Windows Sockets stopped meanwhile): the connection just
// accepted is still served, and accepting resumes once sockets can be made again.
BOOST_FIXTURE_TEST_CASE(an_accept_that_cannot_be_prepared_is_tried_again_later, server_fixture) {
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop->get_shared_ptr(), 0, factory);
    const unsigned short port_number = static_cast<unsigned short>(port->get_host().port);
    SOCKET first = loopback::connect_client(port_number);
    SOCKET second = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    BOOST_REQUIRE(second != INVALID_SOCKET);
    BOOST_REQUIRE_EQUAL(WSACleanup(), 0);  // the loop's start-up
    const bool unprepared = step_until(*loop, [&] {
        return log().count(
                   20, "Couldn't prepare the next accept: Protocol unknown. Perhaps winsock isn't initialized") >= 1;
    });
    const bool first_served = factory->built.size() == 1;
    WSADATA data;
    BOOST_REQUIRE_EQUAL(WSAStartup(MAKEWORD(2, 2), &data), 0);
    BOOST_CHECK(unprepared);
    BOOST_CHECK(first_served);
    sockaddr_in target = loopback::address(port_number);
    BOOST_REQUIRE_EQUAL(connect(second, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    BOOST_REQUIRE(step_until(*loop, [&] { return factory->built.size() == 2; }));
    BOOST_CHECK_EQUAL(factory->built[1]->get_connection()->name(),
                      "127.0.0.1:" + std::to_string(loopback::port_of(second)));
    closesocket(first);
    closesocket(second);
    port->dispose();
}

// Accepts that cannot be prepared are retried after pauses that grow with the failures in a row;
// a connection served ends the run, so the first failure after it is retried after the shortest
// pause again, not after the longer one the run before had reached.
BOOST_FIXTURE_TEST_CASE(a_connection_served_ends_a_run_of_failed_accepts, server_fixture) {
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop->get_shared_ptr(), 0, factory);
    const unsigned short port_number = static_cast<unsigned short>(port->get_host().port);
    sockaddr_in target = loopback::address(port_number);
    const auto unprepared = [&] {
        return log().count(20, "Couldn't prepare the next accept: Protocol unknown. Perhaps winsock isn't initialized");
    };
    std::vector<SOCKET> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED));
        BOOST_REQUIRE(clients.back() != INVALID_SOCKET);
    }
    // The first run: the connection taken leaves the next accept without a socket, six times in
    // a row (the pause before the seventh attempt is 1,600 ms).
    SOCKET first = loopback::connect_client(port_number);
    BOOST_REQUIRE_EQUAL(WSACleanup(), 0);  // the loop's start-up
    const bool six_failed = step_until(*loop, [&] { return unprepared() >= 6; });
    WSADATA data;
    BOOST_REQUIRE_EQUAL(WSAStartup(MAKEWORD(2, 2), &data), 0);
    BOOST_REQUIRE(six_failed);
    BOOST_REQUIRE_EQUAL(connect(clients[0], reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    BOOST_REQUIRE(step_until(*loop, [&] { return factory->built.size() == 2; }));
    const int first_run = unprepared();

    // The second run: one failure, then sockets can be made again.
    BOOST_REQUIRE_EQUAL(connect(clients[1], reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    BOOST_REQUIRE_EQUAL(WSACleanup(), 0);
    const bool failed_again = step_until(*loop, [&] { return unprepared() == first_run + 1; });
    BOOST_REQUIRE_EQUAL(WSAStartup(MAKEWORD(2, 2), &data), 0);
    BOOST_REQUIRE(failed_again);
    BOOST_CHECK_EQUAL(factory->built.size(), 3u);
    const auto resumed = std::chrono::steady_clock::now();
    BOOST_REQUIRE_EQUAL(connect(clients[2], reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    BOOST_REQUIRE(step_until(*loop, [&] { return factory->built.size() == 4; }));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - resumed).count();
    // After 100 ms (3,200 ms had the run gone on from the first); the allowance leaves a busy
    // machine two seconds.
    BOOST_CHECK_MESSAGE(waited < 2400, "served after " << waited << " ms");
    BOOST_CHECK_EQUAL(unprepared(), first_run + 1);
    closesocket(first);
    for (SOCKET client : clients) closesocket(client);
    port->dispose();
}

BOOST_AUTO_TEST_CASE(pauses_between_accepts_grow_with_failures_in_a_row) {
    const unsigned long expected[] = {0, 0, 100, 200, 400, 800, 1600, 3200, 5000, 5000};
    for (unsigned failures = 0; failures < 10; ++failures)
        BOOST_CHECK_EQUAL(soul::win32_acceptor::retry_delay(failures), expected[failures]);
    BOOST_CHECK_EQUAL(soul::win32_acceptor::retry_delay(1000), 5000u);
}

BOOST_FIXTURE_TEST_CASE(an_accept_delivered_with_an_error_is_no_connection, server_fixture) {
    boost::shared_ptr<soul::win32_acceptor> acceptor =
        boost::make_shared<soul::win32_acceptor>(loop->get_shared_ptr(), 0, factory);
    boost::shared_ptr<soul::transfer_target> target(acceptor, static_cast<soul::transfer_target*>(acceptor.get()));
    soul::transfer_request* request = new soul::transfer_request(
        loop->get_shared_ptr(), reinterpret_cast<HANDLE>(acceptor->get_listening_socket()), target);
    // As if a client had reset before its connection was taken.
    acceptor->transfer_completed(request, ERROR_NETNAME_DELETED, 0);
    BOOST_CHECK_EQUAL(log().count(20, "Accept failed: AcceptEx: (0x00000040)"), 1);
    BOOST_CHECK(factory->built.empty());
    // The request went straight on accepting.
    SOCKET client = loopback::connect_client(static_cast<unsigned short>(acceptor->get_host().port));
    BOOST_REQUIRE(step_until(*loop, [&] { return factory->built.size() == 1; }));
    closesocket(client);
    acceptor->dispose();
}

BOOST_FIXTURE_TEST_CASE(factories_get_the_loop_logger_only_when_they_have_none, server_fixture) {
    boost::shared_ptr<net_test::recording_factory> bare = boost::make_shared<net_test::recording_factory>();
    soul::set_local_logger_from_core_if_missing(bare, loop->get_shared_ptr());
    BOOST_CHECK(bare->logger() == loop->get_logger());
    boost::shared_ptr<soul::logger_base> own = boost::make_shared<soul::logger_base>();
    boost::shared_ptr<net_test::recording_factory> equipped = boost::make_shared<net_test::recording_factory>();
    equipped->set_logger(own);
    soul::set_local_logger_from_core_if_missing(equipped, loop->get_shared_ptr());
    BOOST_CHECK(equipped->logger() == own);

    boost::shared_ptr<net_test::recording_protocol> only = boost::make_shared<net_test::recording_protocol>();
    soul::singleton_factory single(only, own);
    BOOST_CHECK(single.build_protocol() == only);
    BOOST_CHECK(single.build_protocol() == only);
    BOOST_CHECK(single.get_logger() == own);
}

BOOST_FIXTURE_TEST_CASE(socket_functions, server_fixture) {
    BOOST_CHECK_EQUAL(soul::net::protocol_number("tcp"), IPPROTO_TCP);
    try {
        soul::net::protocol_number("no-such-protocol");
        BOOST_ERROR("an unknown protocol was found");
    } catch (std::ios_base::failure const& failure) {
        BOOST_CHECK_EQUAL(std::string(failure.what()), "Protocol unknown. Perhaps winsock isn't initialized");
    }

    struct service_case {
        const char* service;
        int port;  // -1: the look-up fails
    };
    const service_case services[] = {{"8594", 8594},      {"0", 0},      {"65535", 65535}, {"http", 80},
                                     {"no-such-svc", -1}, {"65536", -1}, {"", -1},         {"80x", -1}};
    for (service_case const& c : services) {
        BOOST_TEST_CONTEXT("service '" << c.service << "'") {
            sockaddr_in address{};
            if (c.port >= 0) {
                soul::net::set_service_port(address, c.service, "tcp");
                BOOST_CHECK_EQUAL(ntohs(address.sin_port), c.port);
            } else {
                try {
                    soul::net::set_service_port(address, c.service, "tcp");
                    BOOST_ERROR("the service was found");
                } catch (soul::net::socket_error const& failure) {
                    BOOST_CHECK(starts_with(failure.what(), std::string("getservbyname ") + c.service + " tcp: (0x"));
                }
            }
        }
    }

    sockaddr_in address = soul::net::make_address("127.0.0.1", "8594", "tcp");
    BOOST_CHECK_EQUAL(address.sin_family, AF_INET);
    BOOST_CHECK_EQUAL(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    BOOST_CHECK_EQUAL(ntohs(address.sin_port), 8594);
    sockaddr_in local = soul::net::make_address("localhost", "1", "tcp");
    BOOST_CHECK_EQUAL(ntohl(local.sin_addr.s_addr), INADDR_LOOPBACK);
    try {
        soul::net::make_address("no-such-host.invalid", "80", "tcp");
        BOOST_ERROR("an unknown host was found");
    } catch (soul::net::socket_error const& failure) {
        const std::string text = failure.what();
        BOOST_CHECK_MESSAGE(starts_with(text, "gethostbyname no-such-host.invalid: (0x00002af9)") ||
                                starts_with(text, "gethostbyname no-such-host.invalid: (0x00002afa)"),
                            text);
    }

    // The text form of addresses, and of what is none.
    sockaddr_in named = loopback::address(8594);
    BOOST_CHECK_EQUAL(soul::net::address_name(reinterpret_cast<sockaddr*>(&named), sizeof named).text(),
                      "127.0.0.1:8594");
    sockaddr_in nothing{};
    BOOST_CHECK_EQUAL(soul::net::address_name(reinterpret_cast<sockaddr*>(&nothing), sizeof nothing).text(),
                      "<unknown-host>:<unknown-service>");

    // A socket of soul::net closes itself; one taken out of it stays open.
    SOCKET kept;
    {
        soul::net::socket owned;
        kept = owned.take();
        BOOST_CHECK(owned.get() == INVALID_SOCKET);
    }
    BOOST_CHECK_EQUAL(closesocket(kept), 0);
    SOCKET closed;
    {
        soul::net::socket owned;
        closed = owned.get();
    }
    BOOST_CHECK_EQUAL(closesocket(closed), SOCKET_ERROR);
}

namespace {

struct counting_accept : soul::server_socket_request {
    counting_accept(soul::asyncore& core, HANDLE listener)
        : soul::server_socket_request(core, listener, nullptr, nullptr) {}
    void on_idle() override { ++idles; }
    void on_end_of_data() override { ++ends; }
    int idles = 0;
    int ends = 0;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(an_accept_request_without_data_ends_idle, server_fixture) {
    soul::net::socket listener;
    sockaddr_in any = soul::net::make_address("127.0.0.1", "0", "tcp");
    soul::net::bind_socket(any, listener.get());
    soul::net::listen_socket(listener);
    counting_accept request(*loop, reinterpret_cast<HANDLE>(listener.get()));
    char buffer[256];
    request.accept(buffer, sizeof buffer, false);
    BOOST_CHECK(!request.idle());
    SOCKET client = loopback::connect_client(loopback::port_of(listener.get()));
    BOOST_REQUIRE(step_until(*loop, [&] { return request.idle(); }));
    BOOST_CHECK_EQUAL(request.idles, 1);
    BOOST_CHECK_EQUAL(request.ends, 0);
    BOOST_CHECK_EQUAL(request.bytes(), 0u);
    sockaddr_in peer{};
    int peer_length = sizeof peer;
    BOOST_REQUIRE_EQUAL(getpeername(request.fd(), reinterpret_cast<sockaddr*>(&peer), &peer_length), 0);
    BOOST_CHECK_EQUAL(ntohs(peer.sin_port), loopback::port_of(client));
    // Receiving data needs room beyond the two address areas.
    BOOST_CHECK_THROW(request.accept(buffer, 64, true), std::invalid_argument);
    closesocket(client);
}
