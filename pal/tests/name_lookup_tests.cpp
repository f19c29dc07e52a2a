/*
 * Tests the pal name lookups, gethostbyname, getservbyname, getprotobyname and getnameinfo: each
 * fails before start-up, resolves numeric and local names, reports resolver errors, and keeps each
 * thread's results apart. Every case after the first runs inside the loopback::winsock_session
 * fixture. The first case therefore relies on running before any session exists.
 */
#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pal/windows.h"
#include "support/loopback.h"

namespace {

// Precondition: entry is non-null and has at least one address. The first four address bytes are
// copied into an in_addr and formatted as dotted text, which is copied into a std::string at once.
std::string first_address(const hostent* entry) {
    in_addr address;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return inet_ntoa(address);
}

}  // namespace

// Runs first, while no other case holds a start-up.
BOOST_AUTO_TEST_CASE(every_look_up_needs_start_up) {
    // The last error is cleared before each lookup, so WSANOTINITIALISED must come from that call.
    WSASetLastError(0);
    BOOST_CHECK(pal::gethostbyname("127.0.0.1") == nullptr);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    BOOST_CHECK(pal::getservbyname("http", "tcp") == nullptr);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);
    WSASetLastError(0);
    BOOST_CHECK(pal::getprotobyname("tcp") == nullptr);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANOTINITIALISED);
    sockaddr_in address = loopback::address(80);
    char host[64], service[16];
    // getnameinfo returns its error code instead of a null pointer.
    BOOST_CHECK_EQUAL(pal::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host,
                                       service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
                      WSANOTINITIALISED);
}

BOOST_FIXTURE_TEST_CASE(hosts_by_name_and_dotted_address, loopback::winsock_session) {
    struct host_case {
        const char* name;
        const char* address;
    };
    // Dotted text comes back unchanged, and localhost maps to 127.0.0.1.
    const host_case cases[] = {{"127.0.0.1", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}, {"localhost", "127.0.0.1"}};
    for (const host_case& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            hostent* entry = pal::gethostbyname(c.name);
            BOOST_REQUIRE(entry != nullptr);
            BOOST_CHECK_EQUAL(entry->h_addrtype, AF_INET);
            BOOST_CHECK_EQUAL(entry->h_length, 4);
            BOOST_CHECK_EQUAL(first_address(entry), c.address);
            // The alias list must exist but be empty, ending at its first entry.
            BOOST_CHECK(entry->h_aliases != nullptr && entry->h_aliases[0] == nullptr);
            BOOST_CHECK(entry->h_name != nullptr);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(unknown_hosts_fail_with_the_resolver_errors, loopback::winsock_session) {
    // Without a reachable name server the answer is "try again" rather than "no such host".
    BOOST_CHECK(pal::gethostbyname("no-such-host.invalid") == nullptr);
    const int error = WSAGetLastError();
    BOOST_CHECK_MESSAGE(error == WSAHOST_NOT_FOUND || error == WSATRY_AGAIN, "error " << error);
    BOOST_CHECK(pal::gethostbyname("") == nullptr);
    // An empty name may fail with any resolver code from WSAHOST_NOT_FOUND to WSANO_DATA.
    BOOST_CHECK(WSAGetLastError() >= WSAHOST_NOT_FOUND && WSAGetLastError() <= WSANO_DATA);
    BOOST_CHECK(pal::gethostbyname(nullptr) == nullptr);
    // A null name fails as a bad pointer rather than as an unknown host.
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEFAULT);
}

// Each thread reads its own result while the others look up different hosts.
BOOST_FIXTURE_TEST_CASE(concurrent_look_ups_each_keep_their_own_result, loopback::winsock_session) {
    // Six threads each run 300 rounds; thread t looks up 10.0.0.(t + 1), so every thread expects a
    // different address.
    const int thread_count = 6;
    const int rounds = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t, &wrong] {
            const std::string own = "10.0.0." + std::to_string(t + 1);
            for (int i = 0; i < rounds; ++i) {
                hostent* entry = pal::gethostbyname(own.c_str());
                servent* service = pal::getservbyname(t % 2 ? "http" : "ftp", "tcp");
                // Yielding between the lookup and the read lets other threads run their own
                // lookups; a result shared across threads would then show another thread's address
                // or port.
                std::this_thread::yield();
                if (entry == nullptr || first_address(entry) != own) ++wrong;
                // s_port is in network order; odd threads expect http on 80, even threads ftp on
                // 21.
                if (service == nullptr || ntohs(static_cast<unsigned short>(service->s_port)) != (t % 2 ? 80 : 21))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    BOOST_CHECK_EQUAL(wrong.load(), 0);
}

BOOST_FIXTURE_TEST_CASE(services_and_protocols_by_name, loopback::winsock_session) {
    servent* http = pal::getservbyname("http", "tcp");
    BOOST_REQUIRE(http != nullptr);
    BOOST_CHECK_EQUAL(ntohs(static_cast<unsigned short>(http->s_port)), 80);
    BOOST_CHECK_EQUAL(std::string(http->s_proto), "tcp");
    struct failure_case {
        const char* name;
        const char* protocol;
        int error;
    };
    const failure_case failures[] = {
        {"no-such-svc", "tcp", WSANO_DATA}, {"8594", "tcp", WSANO_DATA}, {nullptr, "tcp", WSAEFAULT}};
    for (const failure_case& c : failures) {
        // A null name is shown as "null" in the context.
        BOOST_TEST_CONTEXT((c.name ? c.name : "null")) {
            BOOST_CHECK(pal::getservbyname(c.name, c.protocol) == nullptr);
            BOOST_CHECK_EQUAL(WSAGetLastError(), c.error);
        }
    }

    struct protocol_case {
        const char* name;
        int number;
    };
    const protocol_case protocols[] = {{"tcp", IPPROTO_TCP}, {"udp", IPPROTO_UDP}, {"icmp", IPPROTO_ICMP}};
    for (const protocol_case& c : protocols) {
        protoent* entry = pal::getprotobyname(c.name);
        BOOST_REQUIRE(entry != nullptr);
        BOOST_CHECK_EQUAL(entry->p_proto, c.number);
    }
    BOOST_CHECK(pal::getprotobyname("no-such-protocol") == nullptr);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSANO_DATA);
}

BOOST_FIXTURE_TEST_CASE(numeric_address_text, loopback::winsock_session) {
    sockaddr_in address = loopback::address(8594);
    char host[1025], service[32];
    BOOST_REQUIRE_EQUAL(pal::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host,
                                         service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
                        0);
    BOOST_CHECK_EQUAL(std::string(host), "127.0.0.1");
    BOOST_CHECK_EQUAL(std::string(service), "8594");

    // An address of no family: the error is returned and is also the last error.
    sockaddr_in nothing{};
    WSASetLastError(0);
    const int error = pal::getnameinfo(reinterpret_cast<sockaddr*>(&nothing), sizeof nothing, host, sizeof host,
                                       service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    BOOST_CHECK_EQUAL(error, WSAEAFNOSUPPORT);
    BOOST_CHECK_EQUAL(WSAGetLastError(), WSAEAFNOSUPPORT);
    char tiny[4];
    BOOST_CHECK_EQUAL(pal::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, tiny, sizeof tiny,
                                       service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
                      WSAEFAULT);
}
