// A log listener for tests on a plain POSIX socket: it connects to a port of this host, may
// send a greeting, and collects what the event server writes, without ever blocking. The loop is
// stepped with the shared stepping. One test thread only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <boost/test/unit_test.hpp>

#include "support/loop_stepping.hpp"

class raw_listener {
public:
    // Connects at once (the server's backlog takes the connection before it is accepted), from
    // the local address when one is given (127.0.0.2 and on are this host too), with a receive
    // buffer of that many bytes when one is given (the system's own otherwise).
    explicit raw_listener(int port, char const* from = nullptr, int receive_buffer = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        BOOST_REQUIRE(fd_ >= 0);
        if (receive_buffer != 0)
            BOOST_REQUIRE_EQUAL(::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer), 0);
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            BOOST_REQUIRE_EQUAL(::inet_pton(AF_INET, from, &local.sin_addr), 1);
            BOOST_REQUIRE_EQUAL(::bind(fd_, reinterpret_cast<sockaddr*>(&local), socklen_t(sizeof local)), 0);
        }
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

    // Sends the text and the end of this side's stream in one segment, as `echo TICKER | nc -N`
    // may: the text is held back until the end goes with it. This side still reads.
    void say_and_close_sending(std::string const& text) {
        BOOST_REQUIRE_EQUAL(::send(fd_, static_cast<const void*>(text.data()), text.size(), MSG_MORE | MSG_NOSIGNAL),
                            static_cast<ssize_t>(text.size()));
        close_sending();
    }

    // Ends this side's stream; this side still reads.
    void close_sending() { BOOST_REQUIRE_EQUAL(::shutdown(fd_, SHUT_WR), 0); }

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

    // The port this end is bound to.
    int local_port() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        BOOST_REQUIRE_EQUAL(::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length), 0);
        return ntohs(local.sin_port);
    }

    // Bytes arrived and not read yet.
    std::size_t unread() const {
        int count = 0;
        BOOST_REQUIRE_EQUAL(::ioctl(fd_, FIONREAD, &count), 0);
        return static_cast<std::size_t>(count);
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
