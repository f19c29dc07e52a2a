// A TCP client of a test on a plain POSIX socket to a port of this host: it sends text and waits,
// with a time limit, for whole plaintalk lines (a counted field may hold line ends) or for
// plain text. One thread at a time; send_all and next_line check nothing themselves, so they may
// run on a thread of the test's own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <boost/test/unit_test.hpp>

#include "soul/protocol/plaintalk_line_length.hpp"

class tcp_test_client {
public:
    // Connects from the local address when one is given (127.0.0.2 and on are this host too).
    explicit tcp_test_client(int port, char const* from = nullptr)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        BOOST_REQUIRE(fd_ >= 0);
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
        BOOST_REQUIRE_MESSAGE(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                              "cannot connect to port " << port);
    }
    ~tcp_test_client() {
        if (fd_ >= 0) ::close(fd_);
    }
    tcp_test_client(tcp_test_client const&) = delete;
    tcp_test_client& operator=(tcp_test_client const&) = delete;

    void say(std::string const& text) {
        BOOST_REQUIRE_EQUAL(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }

    // Sends the text and the end of this side's stream in one go: the text is held back until the
    // close goes with it, as when both reach the peer together (`printf ... | nc -N`).
    void say_and_close_sending(std::string const& text) {
        BOOST_REQUIRE_EQUAL(::send(fd_, text.data(), text.size(), MSG_MORE | MSG_NOSIGNAL),
                            static_cast<ssize_t>(text.size()));
        close_sending();
    }

    // Ends this side's stream; this side still reads.
    void close_sending() { BOOST_REQUIRE_EQUAL(::shutdown(fd_, SHUT_WR), 0); }

    // This end's address as host:port.
    std::string local_name() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        BOOST_REQUIRE_EQUAL(::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length), 0);
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(local.sin_port));
    }

    // Sends the whole text, however many sends it takes; false when the connection fails first.
    // Checks nothing itself, so another thread may send while the test thread reads.
    bool send_all(std::string const& text) {
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t count = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }

    // The next plaintalk line without its CR LF; "<nothing within the time>" when none came.
    std::string next_line(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const std::size_t length = soul::plaintalk_line_length(received);
            if (length != 0) {
                std::string line = received.substr(0, length);
                received.erase(0, length);
                line.pop_back();
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (!take_input(deadline)) return "<nothing within the time>";
        }
    }

    // Waits until the text received so far holds that many line ends; false when it does not
    // within the time. What came is in `received`. Lines are waited for rather than bytes, so that
    // a line that comes shortened ends the wait as soon as it is there.
    bool wait_for_line_ends(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n')) < count)
            if (!take_input(deadline)) return false;
        return true;
    }

    // Waits for the peer to close; false when it did not within the time.
    bool wait_for_close(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!closed)
            if (!take_input(deadline) && !closed) return false;
        return true;
    }

    // Takes what arrives within the time, without waiting beyond it.
    void take_for(std::chrono::milliseconds time) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (take_input(deadline)) {}
    }

    std::string received;
    bool closed = false;

private:
    // Reads once what has come; false at the deadline or when the peer has closed.
    bool take_input(std::chrono::steady_clock::time_point deadline) {
        if (closed) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count <= 0) {
            closed = true;
            return false;
        }
        received.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    int fd_;
};
