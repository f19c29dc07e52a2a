// A pseudo-terminal for console tests: the terminal side in raw mode (bytes pass unchanged),
// put in place of standard output and standard error while `attached` lives, and the
// controlling side that reads what arrived. One thread; restores the descriptors it replaced.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <boost/test/unit_test.hpp>

struct pseudo_terminal {
    int controller = -1;
    int terminal = -1;

    pseudo_terminal() {
        BOOST_REQUIRE(::openpty(&controller, &terminal, nullptr, nullptr, nullptr) == 0);
        // Programs the test starts open the terminal by its name: neither side may stay open in
        // them, or closing the controller here would not hang the terminal up.
        BOOST_REQUIRE(::fcntl(controller, F_SETFD, FD_CLOEXEC) == 0);
        BOOST_REQUIRE(::fcntl(terminal, F_SETFD, FD_CLOEXEC) == 0);
        struct termios mode;
        BOOST_REQUIRE(::tcgetattr(terminal, &mode) == 0);
        ::cfmakeraw(&mode);
        BOOST_REQUIRE(::tcsetattr(terminal, TCSANOW, &mode) == 0);
    }
    ~pseudo_terminal() {
        ::close(terminal);
        ::close(controller);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    // What arrived until nothing more came for a short while (bounded).
    std::string read_available() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            struct pollfd ready = {controller, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) break;
            char buffer[4096];
            const ssize_t length = ::read(controller, buffer, sizeof buffer);
            if (length <= 0) break;
            text.append(buffer, static_cast<std::size_t>(length));
        }
        return text;
    }
};

// Puts a descriptor in place of standard output and standard error until destroyed. Nothing
// the test framework prints may happen in between: check results after the swap has ended.
struct standard_streams_swap {
    int saved_output;
    int saved_error;

    explicit standard_streams_swap(int descriptor) : saved_output(::dup(1)), saved_error(::dup(2)) {
        ::fflush(stdout);
        ::dup2(descriptor, 1);
        ::dup2(descriptor, 2);
    }
    ~standard_streams_swap() { end(); }
    void end() {
        if (saved_output < 0) return;
        ::dup2(saved_output, 1);
        ::dup2(saved_error, 2);
        ::close(saved_output);
        ::close(saved_error);
        saved_output = saved_error = -1;
    }
    standard_streams_swap(const standard_streams_swap&) = delete;
    standard_streams_swap& operator=(const standard_streams_swap&) = delete;
};
