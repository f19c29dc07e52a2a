// A tickertalk peer of a test on a plain socket that sends its requests together with its close,
// as `printf ... | nc -N` does, and then takes its replies at a pace of its own, or takes none.
// It notes when bytes last reached its side of the connection (its system took them, read or
// not), the moment a server's bound on a peer that takes nothing counts from. One thread at a
// time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>

#include <boost/test/unit_test.hpp>

// How the server's stream ended for a peer.
enum class stream_end { open, clean, reset, failed };

inline std::ostream& operator<<(std::ostream& out, stream_end end) {
    static const char* const names[] = {"still open", "a clean end", "a reset", "another failure"};
    return out << names[static_cast<int>(end)];
}

class closing_requester {
public:
    typedef std::chrono::steady_clock clock;

    closing_requester(int port, std::string const& requests) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        BOOST_REQUIRE(fd_ >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        BOOST_REQUIRE(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        BOOST_REQUIRE_EQUAL(::send(fd_, requests.data(), requests.size(), MSG_MORE | MSG_NOSIGNAL),
                            static_cast<ssize_t>(requests.size()));
        BOOST_REQUIRE_EQUAL(::shutdown(fd_, SHUT_WR), 0);
        closed_sending = clock::now();
        last_look_ = closed_sending;
        arrived_after = closed_sending;
        arrived_by = closed_sending;
    }
    ~closing_requester() { ::close(fd_); }
    closing_requester(closing_requester const&) = delete;
    closing_requester& operator=(closing_requester const&) = delete;

    // Takes at most that many bytes a second until the stream ends or the time is up.
    void read_at(std::size_t bytes_per_second, std::chrono::seconds patience) {
        const auto start = clock::now();
        const std::size_t before = received;
        while (end == stream_end::open && clock::now() - start < patience) {
            look_at_arrivals();
            const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
            const std::size_t allowed = static_cast<std::size_t>(elapsed * static_cast<double>(bytes_per_second));
            const std::size_t taken = received - before;
            if (allowed <= taken || !read_some(std::min<std::size_t>(allowed - taken, 65536)))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Takes nothing; true once the server has reset the connection within the time. The reset
    // shows in the connection's state, with the bytes that came before it still unread.
    bool await_reset(std::chrono::seconds patience) {
        const auto deadline = clock::now() + patience;
        while (clock::now() < deadline) {
            tcp_info info{};
            socklen_t length = sizeof info;
            BOOST_REQUIRE_EQUAL(::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
            if (info.tcpi_state == TCP_CLOSE) {
                ended = clock::now();
                return true;
            }
            look_at_arrivals();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Takes everything as it comes until the stream ends or the time is up.
    void read_rest(std::chrono::seconds patience) { read_at(std::size_t{1} << 40, patience); }

    std::size_t received = 0;
    stream_end end = stream_end::open;
    clock::time_point closed_sending;  // when the requests and the close went
    clock::time_point ended;           // when the end was seen
    // The last bytes that reached this side came after the first time and by the second, as
    // this peer's looks (a few each 10 ms while it waits or reads) saw them.
    clock::time_point arrived_after;
    clock::time_point arrived_by;

private:
    // One read of at most that many bytes without waiting; false when nothing was there.
    bool read_some(std::size_t most) {
        char buffer[65536];
        const ssize_t count = ::recv(fd_, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
        if (count > 0) {
            received += static_cast<std::size_t>(count);
            return true;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        end = count == 0 ? stream_end::clean : errno == ECONNRESET ? stream_end::reset : stream_end::failed;
        if (ended == clock::time_point()) ended = clock::now();
        return true;
    }

    // Notes whether bytes reached this side since the last look: those read and those waiting.
    void look_at_arrivals() {
        const clock::time_point now = clock::now();
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) == 0) {
            const std::size_t arrived = received + static_cast<std::size_t>(waiting);
            if (arrived > arrived_so_far_) {
                arrived_so_far_ = arrived;
                arrived_after = last_look_;
                arrived_by = now;
            }
        }
        last_look_ = now;
    }

    int fd_;
    std::size_t arrived_so_far_ = 0;
    clock::time_point last_look_;
};
