// pruvel: checks the tickertalk server over a real TCP connection inside one process. The
// server runs on its own thread and loop over test_tickers; the test cases on the main thread
// talk to it as a client on the fixed tickertalk port.

#include <boost/test/unit_test.hpp>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/loop/asyncore.hpp"
#include "soul/net/blocking_connect.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/loop/llio_request.hpp"
#include "soul/log/make_default_logger.hpp"
#include "soul/os/one_line.hpp"
#include "socketserver/tickertalk_factory.hpp"
#include "strip_formatters.hpp"
#include "test_tickers.hpp"

namespace {

const int tickertalk_port = 6301;

test_tickers the_test_tickers;

// Shared by the registration hook, the cases and the server thread.
std::atomic<bool> started(false);
std::atomic<bool> run(false);
// Set with started when the server could not listen; the text says why.
std::atomic<bool> start_failed(false);
std::string start_failure;
std::thread server;
DWORD server_exit_code = 0;
std::unique_ptr<soul::asyncore> main_loop_owner;
boost::shared_ptr<soul::asyncore> main_loop;
bool read_pending = false;

DWORD server_thread(void*) {
    soul::asyncore loop;
    boost::shared_ptr<soul::logger_base> logger = soul::make_default_logger();
    boost::shared_ptr<soul::protocol_factory_interface> factory(
        new tickertalk_factory(logger, &loop, &the_test_tickers));
    boost::shared_ptr<soul::listening_port_base> port;
    try {
        port = soul::listen_tcp(loop.get_shared_ptr(), tickertalk_port, factory);
    } catch (std::exception const& failure) {
        start_failure = soul::one_line(failure.what());
        start_failed = true;
        started = true;
        return 1;
    }
    const bool running = run;
    started = true;
    if (running) {
        do {
            loop.process(10);
        } while (run);
    }
    port->dispose();
    port.reset();
    factory.reset();
    logger.reset();
    return 0;
}

void on_read_complete(void*) {
    read_pending = false;
}

bool wait_for_reply(int ms) {
    read_pending = true;
    for (int attempt = 0; attempt < ms / 10; ++attempt) {
        main_loop->process(10);
        if (!read_pending) return true;
    }
    return false;
}

void test_tickertalk_client() {
    const char* lines[] = {"protocol tickertalk noevents\r\n", "AddTicker {11}ticker name\r\n",
                           "DeleteTicker tickername\r\n", "ListTickers\r\n"};
    SOCKET s = soul::connect_to("localhost", std::to_string(tickertalk_port).c_str());
    std::unique_ptr<soul::llio_request> read_request(
        new soul::llio_request(*main_loop, reinterpret_cast<HANDLE>(s), on_read_complete, nullptr));
    static char buffer[1024] = {};
    int tag = 1;
    for (std::string line : lines) {
        const std::string full_request = std::to_string(tag) + " " + line;
        const std::string expected =
            line == "protocol tickertalk noevents\r\n" ? full_request : std::to_string(tag) + " ok " + line;
        ++tag;
        send(s, full_request.data(), full_request.size(), 0);
        // A read still pending from a line that timed out is waited for again.
        if (read_request->idle()) read_request->read(buffer, sizeof buffer);
        if (!wait_for_reply(10000)) {
            std::cerr << "Error: Timeout while waiting for data" << std::endl;
            BOOST_ERROR("no answer to '" << full_request << "' within 10 s");
            continue;
        }
        const std::string answer(buffer, read_request->bytes());
        std::cout << "got:" << strip_formatters(answer) << "\n";
        std::cout << "expecting:" << strip_formatters(expected) << "\n";
        BOOST_CHECK_EQUAL(strip_formatters(answer), strip_formatters(expected));
    }
    read_request.reset();
    shutdown(s, SD_BOTH);
    closesocket(s);
}

void dummy_test_shutdown_server() {
    run = false;
    DWORD result = 0;
    try {
        server.join();
    } catch (std::system_error const& failure) {
        result = static_cast<DWORD>(failure.code().value());
    }
    if (result != 0) {
        std::cout << "Failed waiting for server thread."
                  << "\n";
        std::cout << "return code was " << result << "\n";
    }
}

// Starts the server thread, waits until it listens, and makes the suite.
boost::unit_test::test_suite* init_unit_test_suite(int, char*[]) {
    started = false;
    main_loop_owner.reset(new soul::asyncore());
    main_loop = main_loop_owner->get_shared_ptr();
    run = true;
    server = std::thread([] { server_exit_code = server_thread(nullptr); });
    while (!started) Sleep(10);
    if (start_failed) {
        server.join();
        std::cerr << "pruvel: the tickertalk server could not listen on port " << tickertalk_port << ": "
                  << start_failure << std::endl;
        return nullptr;
    }
    boost::unit_test::test_suite* suite = BOOST_TEST_SUITE("Tickertalk tests");
    suite->add(boost::unit_test::make_test_case(&test_tickertalk_client, "test_tickertalk_client", __FILE__, __LINE__));
    suite->add(boost::unit_test::make_test_case(&dummy_test_shutdown_server, "dummy_test_shutdown_server", __FILE__,
                                                __LINE__));
    return suite;
}

// The dynamic Boost.Test library calls an initialisation function without arguments.
bool init_test_module() {
    boost::unit_test::master_test_suite_t& master = boost::unit_test::framework::master_test_suite();
    boost::unit_test::test_suite* suite = init_unit_test_suite(master.argc, master.argv);
    if (suite == nullptr) return false;
    master.add(suite);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int result = boost::unit_test::unit_test_main(&init_test_module, argc, argv);
    // When the shutdown case did not run, the server still serves: stop it before leaving.
    if (server.joinable()) {
        run = false;
        server.join();
    }
    main_loop.reset();
    main_loop_owner.reset();
    return result;
}
