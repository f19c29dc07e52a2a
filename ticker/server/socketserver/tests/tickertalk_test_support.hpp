// Helpers for the tickertalk server tests: the shared recording logger, and a loopback client
// whose reader thread collects what the server sends, split into plaintalk lines. The client's
// thread only touches its own socket and buffer; everything else is used on the test's thread, which runs the server's
// loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "soul/loop/asyncore.hpp"
#include "soul/protocol/plaintalk_line_length.hpp"
#include "support/loopback.h"
#include "support/recording_logger.hpp"

namespace tickertalk_test {

// A client on a blocking loopback socket; its own thread collects everything it receives.
class test_client {
public:
    explicit test_client(int port) {
        socket_ = loopback::connect_client(static_cast<unsigned short>(port));
        name = "127.0.0.1:" + std::to_string(loopback::port_of(socket_));
        reader_ = std::thread([this] { read_until_closed(); });
    }
    ~test_client() {
        shutdown(socket_, SD_BOTH);
        reader_.join();
        closesocket(socket_);
    }
    test_client(test_client const&) = delete;
    test_client& operator=(test_client const&) = delete;

    void send_text(std::string const& text) {
        BOOST_REQUIRE_EQUAL(send(socket_, text.data(), text.size(), 0), static_cast<int>(text.size()));
    }
    // Everything received and not yet taken as a line.
    std::string pending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    bool has_line() const { return soul::plaintalk_line_length(pending()) != 0; }
    // The whole plaintalk lines received and not yet taken.
    std::size_t whole_lines() const {
        const std::string text = pending();
        std::size_t lines = 0;
        for (std::size_t at = 0, length; (length = soul::plaintalk_line_length(text.substr(at))) != 0; at += length)
            ++lines;
        return lines;
    }
    // Takes the first whole line; empty when there is none.
    std::string take_line() {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t length = soul::plaintalk_line_length(received_);
        std::string line = received_.substr(0, length);
        received_.erase(0, length);
        return line;
    }
    // The server has closed the connection.
    bool ended() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }

    std::string name;  // "127.0.0.1:" and this side's port, as the server names the connection

private:
    void read_until_closed() {
        char buffer[4096];
        for (;;) {
            const int n = recv(socket_, buffer, sizeof buffer, 0);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n <= 0) {
                ended_ = true;
                return;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    SOCKET socket_ = INVALID_SOCKET;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string received_;
    bool ended_ = false;
};

}  // namespace tickertalk_test
