#include "request_reply_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "soul/plaintalk_line_length.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

// A reply that takes this long means the server is stuck: the run is given up.
const int reply_time_limit_milliseconds = 10000;


}  // namespace

double request_reply_figures::latency_quantile(double share) const
{
    if (latencies.empty()) return 0;
    std::vector<double> sorted = latencies;
    const std::size_t index =
        std::min(sorted.size() - 1, static_cast<std::size_t>(std::ceil(share * sorted.size())) - (share > 0 ? 1 : 0));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(index), sorted.end());
    return sorted[index];
}

request_reply_connection::request_reply_connection(int port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("connect to port " + std::to_string(port) + ": " + std::strerror(error));
    }
    // Requests are small and each waits for its reply: send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

request_reply_connection::~request_reply_connection() { ::close(fd); }

std::string request_reply_connection::ask(std::string const& request)
{
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    for (;;) {
        const std::size_t length = soul::plaintalk_line_length(pending);
        if (length != 0) {
            std::string line = pending.substr(0, length);
            pending.erase(0, length);
            return line;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, reply_time_limit_milliseconds);
        if (ready == 0) throw std::runtime_error("no reply within 10 seconds");
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        char buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count == 0) throw std::runtime_error("the server closed the connection");
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
        pending.append(buffer, static_cast<std::size_t>(count));
    }
}

request_reply_figures run_clients(int port, std::string const& request, int clients, int requests_per_client,
                                  std::chrono::milliseconds time_limit)
{
    request_reply_figures figures;
    std::vector<std::unique_ptr<request_reply_connection>> connections;
    for (int i = 0; i < clients; ++i) connections.emplace_back(new request_reply_connection(port));

    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::mutex merge;
    clock_type::time_point start;
    clock_type::time_point last_reply;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            std::vector<double> latencies;
            latencies.reserve(static_cast<std::size_t>(requests_per_client));
            std::string failure;
            ++ready;
            while (!go.load()) std::this_thread::yield();
            const clock_type::time_point deadline = start + time_limit;
            clock_type::time_point finished = start;
            try {
                for (int n = 0; n < requests_per_client; ++n) {
                    const clock_type::time_point sent = clock_type::now();
                    connections[static_cast<std::size_t>(i)]->ask(request);
                    finished = clock_type::now();
                    latencies.push_back(std::chrono::duration<double, std::micro>(finished - sent).count());
                    if (finished > deadline) break;
                }
            } catch (std::exception const& error) {
                failure = error.what();
            }
            std::lock_guard<std::mutex> lock(merge);
            figures.latencies.insert(figures.latencies.end(), latencies.begin(), latencies.end());
            if (finished > last_reply) last_reply = finished;
            if (figures.failure.empty()) figures.failure = failure;
        });
    }
    while (ready.load() < clients) std::this_thread::yield();
    start = clock_type::now();
    last_reply = start;
    go = true;
    for (std::thread& thread : threads) thread.join();
    figures.requests = static_cast<long>(figures.latencies.size());
    figures.seconds = std::chrono::duration<double>(last_reply - start).count();
    return figures;
}
