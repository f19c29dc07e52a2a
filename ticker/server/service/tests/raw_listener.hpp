// A log listener for tests on a plain POSIX socket: it connects to a port of this host, may
// send a greeting, and collects what the event server writes, without ever blocking. The loop is
// stepped with the shared stepping. One test thread only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <boost/test/unit_test.hpp>

#include "support/loop_stepping.hpp"

class raw_listener {
public:
    // Connects at once (the server's backlog takes the connection before it is accepted).
    explicit raw_listener(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        BOOST_REQUIRE(fd_ >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        BOOST_REQUIRE_EQUAL(::connect(fd_, reinterpret_cast<sockaddr*>(&address), socklen_t(sizeof address)), 0);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~raw_listener() { close(); }
    raw_listener(raw_listener const&) = delete;
    raw_listener& operator=(raw_listener const&) = delete;

    // Sends the bytes in one write.
    void say(std::string const& text) {
        BOOST_REQUIRE_EQUAL(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Takes whatever has arrived into `received`; true when the server has closed the connection.
    bool take_input() {
        if (fd_ < 0) return true;
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                line_ends_received += static_cast<std::size_t>(std::count(buffer, buffer + count, '\n'));
                continue;
            }
            if (count == 0) return true;
            return !(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Closes with a reset instead of the orderly end.
    void reset() {
        if (fd_ < 0) return;
        const linger abortive{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        close();
    }

    std::string received;
    // The line ends among all bytes received, also those a test has taken out of `received`.
    std::size_t line_ends_received = 0;

private:
    int fd_;
};

using loop_stepping::step_until;

// The line ends in a text: the event server writes each event as one line, so a listener has all
// it is waited for once it has as many line ends.
inline std::size_t line_ends(std::string const& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// How long a test waits for lines a listener should get: a line that does not come, or comes
// shortened, fails the test within this time instead of holding it up to its limit.
const int line_patience_seconds = 10;
