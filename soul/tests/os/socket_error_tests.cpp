/*
 * socket_error is thrown and caught as std::ios_base::failure. Its what() is the operation, the
 * code as eight lower-case hex digits in parentheses, the system message and CRLF, the same text
 * that socket_error_message builds. bind_failed takes the current Winsock error when it is
 * constructed. The last case makes a real bind fail with POSIX sockets and carries errno into the
 * Winsock last error through pal::set_winsock_error_from_errno.
 */
#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ios>
#include <stdexcept>
#include <string>

#include "pal/windows.h"
#include "soul/os/socket_error.hpp"
#include "support/pal_internals.h"

using soul::net::bind_failed;
using soul::net::socket_error;
using soul::net::socket_error_message;

namespace {

// Code 10061 appears in the text as 0x0000274d.
const std::string refused_text =
    "Couldn't connect: (0x0000274d) No connection could be made because the target machine actively refused it.\r\n";

const std::string in_use_text =
    "bind failed: (0x00002740) Only one usage of each socket address (protocol/network address/port) is normally "
    "permitted.\r\n";

}  // namespace

BOOST_AUTO_TEST_CASE(socket_error_is_an_iostream_failure_with_exactly_its_text) {
    try {
        throw socket_error("Couldn't connect", 10061);
    } catch (const std::ios_base::failure& failure) {
        BOOST_TEST(std::string(failure.what()) == refused_text);
        BOOST_TEST(std::string(static_cast<const std::exception&>(failure).what()) == refused_text);
        return;
    }
    BOOST_FAIL("not caught as std::ios_base::failure");
}

BOOST_AUTO_TEST_CASE(a_copied_socket_error_keeps_its_text) {
    socket_error original("Couldn't connect", 10061);
    socket_error copy = original;
    // The target first holds other text and code 0, so the assignment must replace both.
    socket_error assigned("other", 0);
    assigned = original;
    BOOST_TEST(std::string(copy.what()) == refused_text);
    BOOST_TEST(std::string(assigned.what()) == refused_text);
}

BOOST_AUTO_TEST_CASE(socket_error_message_is_the_operation_and_the_form) {
    BOOST_TEST(socket_error_message("getpeername", 10038) ==
               "getpeername: (0x00002736) An operation was attempted on something that is not a socket.\r\n");
    // -1 prints as 0xffffffff, and the text ends right after the parenthesis and a space.
    BOOST_TEST(socket_error_message("send", -1) == "send: (0xffffffff) ");
}

BOOST_AUTO_TEST_CASE(bind_failed_takes_the_error_at_construction) {
    WSASetLastError(WSAEADDRINUSE);
    bind_failed failure;
    // The error is cleared right after construction, so the expected text proves bind_failed read
    // the error when it was built, not when what() was called.
    WSASetLastError(0);
    BOOST_TEST(std::string(failure.what()) == in_use_text);
    try {
        // Thrown by copy and caught as socket_error: bind_failed is a socket_error, and the copy
        // keeps its text.
        throw failure;
    } catch (const socket_error& error) {
        BOOST_TEST(std::string(error.what()) == in_use_text);
    }
}

BOOST_AUTO_TEST_CASE(a_second_bind_to_a_port_in_use_reads_as_bind_failed) {
    int first = ::socket(AF_INET, SOCK_STREAM, 0);
    int second = ::socket(AF_INET, SOCK_STREAM, 0);
    BOOST_REQUIRE(first >= 0 && second >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then writes the chosen port back into address, so
    // the second bind aims at the same port.
    address.sin_port = 0;
    BOOST_REQUIRE_EQUAL(::bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    BOOST_REQUIRE_EQUAL(::listen(first, 1), 0);
    socklen_t length = sizeof address;
    BOOST_REQUIRE_EQUAL(::getsockname(first, reinterpret_cast<sockaddr*>(&address), &length), 0);
    BOOST_REQUIRE_EQUAL(::bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address), -1);
    // The POSIX bind sets errno, and this copies it into the Winsock last error that bind_failed
    // reads.
    pal::set_winsock_error_from_errno(errno);
    BOOST_TEST(std::string(bind_failed().what()) == in_use_text);
    ::close(second);
    ::close(first);
}
