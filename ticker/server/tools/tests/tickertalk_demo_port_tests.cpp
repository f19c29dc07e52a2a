#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tickertalk_demo_fixture.hpp"

namespace {

using std::chrono::seconds;

const int default_event_server_port = 6300;

// The demo's event server on its default port.
struct demo_fixture : tickertalk_demo_fixture {
    demo_fixture() : tickertalk_demo_fixture({}) {}
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(the_ready_line_names_the_ports_and_an_event_server_that_could_not_listen, demo_fixture) {
    // Both servers listening: the line is the last one before the demo serves.
    start_demo();
    std::string out = demo->out();
    const std::string ready = start_line_opening + std::to_string(tickertalk_port) + ", event server on port 6300\n";
    BOOST_TEST(out.size() >= ready.size());
    BOOST_TEST(out.compare(out.size() - ready.size(), ready.size(), ready) == 0, out);
    stop_demo(SIGTERM);

    // The event server's port held by another program: the line says so, the demo serves.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(default_event_server_port);
    // As the servers do, so that connections of earlier runs waiting out their close on the
    // port do not keep it from this holder.
    const int reuse = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    out = launch({"--port", "0"}, std::chrono::steady_clock::now() + seconds(30));
    BOOST_TEST(out.find(start_line_opening + std::to_string(tickertalk_port) +
                        ", no event server (it could not listen)\n") != std::string::npos,
               out);
    BOOST_TEST(demo->err().find("Could not start event server: bind failed: (0x00002740) ") == 0u, demo->err());
    BOOST_TEST(demo->err().find("\nThe event server's port 6300 could not be opened, ") != std::string::npos,
               demo->err());
    commander client(tickertalk_port);
    BOOST_TEST(client.ask("ListTickers") == "ok");
    BOOST_REQUIRE(demo->stop(SIGTERM, seconds(60)));
    BOOST_TEST(demo->exit_code == 0);
    ::close(holder);
}
