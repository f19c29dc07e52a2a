// A burst of clients that reset: each sends many requests in one write, reads the first bytes of
// the replies and resets the connection, a few at a time, while one probe client asks once
// every few milliseconds and times each reply, and the server's resident memory is sampled.
// For a test and a benchmark against a server in another process; plain POSIX sockets and
// threads, no test framework. One thread uses each burst; it runs threads of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "soul/protocol/plaintalk_line_length.hpp"

namespace reset_burst {

// The resident memory of a process in KiB; -1 once it cannot be read.
inline long resident_kib(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A blocking TCP connection to a port of this host; -1 when it cannot be made.
inline int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends all bytes; false when the connection fails.
inline bool send_all(int fd, std::string const& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the bytes without waiting; false unless all of them went.
inline bool send_now(int fd, std::string const& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

// Whether the peer has closed the connection (orderly or with a reset), for a peer that never
// writes to it: anything to read is the end.
inline bool closed_by_peer(int fd) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 0) <= 0) return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A client that sends its request and, whenever the server closes it unanswered (a server out of
// descriptors does so at once), connects and sends it again; each look waits for nothing.
class persistent_asker {
public:
    persistent_asker(int port, std::string request, std::string reply)
        : port_(port), request_(std::move(request)), reply_(std::move(reply)) {}
    ~persistent_asker() {
        if (fd_ >= 0) ::close(fd_);
    }
    persistent_asker(persistent_asker const&) = delete;
    persistent_asker& operator=(persistent_asker const&) = delete;

    // Connects or reads as far as it can now; true once the whole reply has come.
    bool answered() {
        if (answer_ == reply_) return true;
        if (fd_ < 0) {
            fd_ = connect_to(port_);
            if (fd_ >= 0 && !send_now(fd_, request_)) drop();
            answer_.clear();
        }
        pollfd watched{fd_, POLLIN, 0};
        if (fd_ >= 0 && ::poll(&watched, 1, 0) > 0) {
            char bytes[64];
            const ssize_t n = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) answer_.append(bytes, static_cast<std::size_t>(n));
            if (n <= 0 && answer_ != reply_) drop();
        }
        return answer_ == reply_;
    }

private:
    void drop() {
        ::close(fd_);
        fd_ = -1;
    }

    int port_;
    std::string request_;
    std::string reply_;
    std::string answer_;
    int fd_ = -1;
};

// Closes the connection with a reset rather than the orderly end.
inline void reset(int fd) {
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

struct settings {
    int port = 0;
    pid_t server = 0;                // whose memory is sampled
    std::string request;             // one request line, its tag and line end included
    int requests_per_client = 2000;  // sent in one write
    int clients = 800;               // in all
    int parallel = 8;                // at once
    std::size_t read_bytes = 100;    // read before the reset
    std::string probe_request;       // the probe's request line
    std::chrono::milliseconds probe_interval{10};
    std::chrono::milliseconds probe_patience{30000};  // a reply later than this ends the probe
};

struct figures {
    double seconds = 0;         // from the first client's connect to the last one's reset
    int clients_done = 0;       // clients that read their bytes and reset
    long resident_before = 0;   // KiB, before the burst
    long resident_peak = 0;     // KiB, the most sampled during the burst
    long resident_after = 0;    // KiB, right after the burst
    double probe_worst_ms = 0;  // the longest wait of the probe for a reply
    long probe_replies = 0;
    std::string failure;  // empty when every client and the probe did their part
};

// The probe: asks, waits for the whole reply line, pauses, asks again, until told to stop.
class probe {
public:
    probe(settings const& chosen, std::atomic<bool>& stop) : chosen_(chosen), stop_(stop) {}

    void run() {
        const int fd = connect_to(chosen_.port);
        if (fd < 0) {
            failure = "the probe cannot connect";
            return;
        }
        std::string pending;
        char room[65536];
        while (!stop_.load()) {
            const auto asked = std::chrono::steady_clock::now();
            if (!send_all(fd, chosen_.probe_request)) {
                failure = "the probe's connection failed";
                break;
            }
            std::size_t length = 0;
            while ((length = soul::plaintalk_line_length(pending)) == 0) {
                const auto waited = std::chrono::steady_clock::now() - asked;
                const auto left = chosen_.probe_patience - waited;
                pollfd readable{fd, POLLIN, 0};
                const int ready = ::poll(&readable, 1,
                                         static_cast<int>(std::max<long long>(
                                             0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())));
                const ssize_t n = ready > 0 ? ::recv(fd, room, sizeof room, 0) : 0;
                if (n <= 0) {
                    failure = ready > 0 ? "the server closed the probe" : "the probe got no reply in time";
                    break;
                }
                pending.append(room, static_cast<std::size_t>(n));
            }
            if (!failure.empty()) break;
            pending.erase(0, length);
            const double waited =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
            worst_ms = std::max(worst_ms, waited);
            ++replies;
            std::this_thread::sleep_for(chosen_.probe_interval);
        }
        ::close(fd);
    }

    double worst_ms = 0;
    long replies = 0;
    std::string failure;

private:
    settings const& chosen_;
    std::atomic<bool>& stop_;
};

// Runs the burst: the probe and the memory sampling from before the first client to after the
// last.
inline figures run(settings const& chosen) {
    figures result;
    std::string payload;
    for (int i = 0; i < chosen.requests_per_client; ++i) payload += chosen.request;
    result.resident_before = resident_kib(chosen.server);

    std::atomic<bool> stop(false);
    probe asking(chosen, stop);
    std::thread probe_thread([&] { asking.run(); });
    std::atomic<long> peak(result.resident_before);
    std::thread sampler([&] {
        while (!stop.load()) {
            const long now = resident_kib(chosen.server);
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::atomic<int> next(0);
    std::atomic<int> done(0);
    std::mutex failing;
    std::string client_failure;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < chosen.parallel; ++c)
        clients.emplace_back([&] {
            char room[4096];
            while (next.fetch_add(1) < chosen.clients) {
                const int fd = connect_to(chosen.port);
                bool read = fd >= 0 && send_all(fd, payload);
                std::size_t got = 0;
                while (read && got < chosen.read_bytes) {
                    const ssize_t n = ::recv(fd, room, std::min(sizeof room, chosen.read_bytes - got), 0);
                    if (n <= 0) read = false;
                    got += n > 0 ? static_cast<std::size_t>(n) : 0;
                }
                if (fd >= 0) reset(fd);
                if (read) {
                    ++done;
                } else {
                    std::lock_guard<std::mutex> lock(failing);
                    if (client_failure.empty()) client_failure = "a client could not send or read its replies";
                }
            }
        });
    for (std::thread& client : clients) client.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.resident_after = resident_kib(chosen.server);
    stop.store(true);
    probe_thread.join();
    sampler.join();
    result.clients_done = done.load();
    result.resident_peak = std::max(peak.load(), result.resident_after);
    result.probe_worst_ms = asking.worst_ms;
    result.probe_replies = asking.replies;
    result.failure = !client_failure.empty() ? client_failure : asking.failure;
    return result;
}

// Waits until the server's resident memory is at most `kib`; the seconds that took, or -1 when
// it was not within the time.
inline double seconds_until_resident_at_most(pid_t server, long kib, std::chrono::milliseconds patience) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const long now = resident_kib(server);
        if (now >= 0 && now <= kib) return waited;
        if (now < 0 || std::chrono::steady_clock::now() - started > patience) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace reset_burst
