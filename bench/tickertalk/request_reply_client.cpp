/*
 * Measures a request-reply server over loopback TCP, with replies framed as lines whose length
 * `soul::plaintalk_line_length` gives (0 while the buffer holds no whole line).
 * `request_reply_connection` asks one request at a time and blocks for its line.
 * `connection_group` opens and asks many connections through one epoll loop with a bounded window.
 * `request_reply_load` takes the descriptors of such a group and splits them over several threads,
 * each with its own epoll set, keeping one request in flight per connection. `start`/`finish` or
 * `run_for` launch those threads and join them in `collect`, which sums what each measured.
 */
#include "request_reply_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "soul/protocol/plaintalk_line_length.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

// A reply that takes this long means the server is stuck: the run is given up.
const int reply_time_limit_milliseconds = 10000;

// Returns a blocking, connected socket to the loopback port, or throws; the caller owns the
// descriptor.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("connect to port " + std::to_string(port) + ": " + std::strerror(error));
    }
    // Requests are small and each waits for its reply: send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

// Takes the values by copy, so nth_element only reorders the copy. The index is ceil(share × n) −
// 1, clamped to n − 1. With 10 values, share 0.5 gives index 4 and share 0.99 gives ceil(9.9) − 1
// = 9. Share 0 subtracts nothing and gives index 0, the minimum. No values gives 0.
double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(share * values.size())) - (share > 0 ? 1 : 0));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(index), values.end());
    return values[index];
}

double request_reply_figures::latency_quantile(double share) const {
    return quantile(latencies, share);
}

request_reply_connection::request_reply_connection(int port) : fd(connect_to(port)) {}

request_reply_connection::~request_reply_connection() {
    ::close(fd);
}

// A short send counts as failure. After the send it reads until `pending` holds a whole line.
// Bytes past that line stay in `pending` for the next ask.
std::string request_reply_connection::ask(std::string const& request) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    for (;;) {
        // Checked before polling, since an earlier recv may already have brought this reply.
        const std::size_t length = soul::plaintalk_line_length(pending);
        if (length != 0) {
            std::string line = pending.substr(0, length);
            pending.erase(0, length);
            return line;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, reply_time_limit_milliseconds);
        // poll waits at most reply_time_limit_milliseconds per wait, so the 10 seconds count from
        // the last bytes received, not from the send.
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

// ---- Connections answered once ------------------------------------------------------------

namespace {

// A connection waiting for the reply to its one request.
struct asking {
    // -1 marks a free slot; give_up resets the slot to this.
    int fd = -1;
    std::string pending;
};

// Sends the request on each connection and waits for every reply, at most `window` connections
// waiting at once; `next` gives the next connection to ask (a descriptor, or -1 when there is no
// other). Those answered go to `answered`; the others are closed and counted in `lost`. Gives up
// after 10 seconds without a reply.
template <class Next>
void ask_each(std::string const& request, std::size_t window, Next next, std::vector<int>& answered, long& lost,
              std::string& failure) {
    const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
    // Slot index doubles as the epoll user data, so an event leads straight to its connection.
    std::vector<asking> slots(window);
    std::vector<std::size_t> free_slots;
    // Pushed in descending order so that back() hands out slot 0 first.
    for (std::size_t i = window; i-- > 0;) free_slots.push_back(i);
    // Takes the connection out of epoll before its descriptor is kept or closed. keep is true only
    // once a whole reply line came. The slot is reset and freed for the next connection.
    const auto give_up = [&](std::size_t slot, bool keep) {
        asking& a = slots[slot];
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, a.fd, nullptr);
        if (keep) {
            answered.push_back(a.fd);
        } else {
            ::close(a.fd);
            ++lost;
        }
        a = asking();
        free_slots.push_back(slot);
    };
    bool more = true;
    clock_type::time_point last_reply = clock_type::now();
    epoll_event events[256];
    char buffer[4096];
    // Runs until `next` has nothing more and every slot is free again.
    while (more || free_slots.size() < window) {
        while (more && !free_slots.empty()) {
            const int fd = next();
            if (fd < 0) {
                more = false;
                break;
            }
            const std::size_t slot = free_slots.back();
            free_slots.pop_back();
            slots[slot].fd = fd;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = slot;
            if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0 ||
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
                if (failure.empty()) failure = std::string("send: ") + std::strerror(errno);
                give_up(slot, false);
            }
        }
        // Nothing is waiting: `more` must be false here, so the loop condition ends the run.
        if (free_slots.size() == window) continue;
        // The 100 ms timeout wakes the loop so the time limit is checked even with no events.
        const int ready = ::epoll_wait(epoll_fd, events, 256, 100);
        if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
        if (ready <= 0) {
            // The limit runs from the last reply seen, or from the start, not per connection. On
            // expiry every waiting connection is closed and counted lost, and no further
            // connection is taken.
            if (clock_type::now() - last_reply > std::chrono::milliseconds(reply_time_limit_milliseconds)) {
                if (failure.empty()) failure = "no reply within 10 seconds";
                for (std::size_t slot = 0; slot < window; ++slot)
                    if (slots[slot].fd >= 0) give_up(slot, false);
                more = false;
            }
            continue;
        }
        for (int i = 0; i < ready; ++i) {
            const std::size_t slot = static_cast<std::size_t>(events[i].data.u64);
            asking& a = slots[slot];
            const ssize_t count = ::recv(a.fd, buffer, sizeof buffer, 0);
            // With level-triggered EPOLLIN the event comes again, so the connection is simply read
            // on the next wait.
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                if (failure.empty()) failure = count == 0 ? "the server closed a connection" : std::strerror(errno);
                give_up(slot, false);
                continue;
            }
            a.pending.append(buffer, static_cast<std::size_t>(count));
            // Only a whole line answers. The answered connection stays open and goes to
            // `answered`. Its leftover bytes are dropped with the slot.
            if (soul::plaintalk_line_length(a.pending) != 0) {
                last_reply = clock_type::now();
                give_up(slot, true);
            }
        }
    }
    ::close(epoll_fd);
}

}  // namespace

connection_group::connection_group(int port, std::string const& request) : port_(port), request_(request) {}

connection_group::~connection_group() {
    for (int fd : descriptors_) ::close(fd);
}

// Connects up to `count` connections and asks each once, at most `window` (at least 1) waiting at
// once. Returns the seconds taken. A failed connect stops taking more, and its message becomes
// `failure_` if none is set.
double connection_group::open(int count, int window) {
    int opened = 0;
    const clock_type::time_point start = clock_type::now();
    ask_each(
        request_, static_cast<std::size_t>(std::max(1, window)),
        [&]() -> int {
            if (opened >= count) return -1;
            try {
                const int fd = connect_to(port_);
                // Counted only after connect succeeds, so a failure ends the run without reaching
                // `count`.
                ++opened;
                return fd;
            } catch (std::exception const& error) {
                if (failure_.empty()) failure_ = error.what();
                return -1;
            }
        },
        descriptors_, lost_, failure_);
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Moves every held connection out and asks them all at once. Those answered come back into
// `descriptors_`; the rest are closed and added to `lost_`. With no connections the window is 1
// and `next` returns -1 at once, giving 0.
long connection_group::ask_all() {
    std::vector<int> asked;
    asked.swap(descriptors_);
    std::size_t at = 0;
    ask_each(
        request_, std::max<std::size_t>(1, asked.size()), [&]() { return at < asked.size() ? asked[at++] : -1; },
        descriptors_, lost_, failure_);
    return static_cast<long>(descriptors_.size());
}

// The caller takes over the descriptors; the group's destructor no longer closes them.
std::vector<int> connection_group::release() {
    std::vector<int> taken;
    taken.swap(descriptors_);
    return taken;
}

// ---- The load -----------------------------------------------------------------------------

namespace {

// One connection of the load: its socket, what came of the reply due, and when the request
// went out.
struct load_connection {
    int fd = -1;
    std::string pending;
    clock_type::time_point sent;
    // True from send_request until the reply line is taken from `pending`.
    bool waiting = false;
};

// The connections one epoll loop drives, and what it measured in the slice.
struct load_loop {
    int epoll_fd = -1;
    std::vector<load_connection*> connections;
    std::vector<int> cpus;  // where its thread may run; empty: anywhere
    std::vector<double> latencies;
    // Replies inside the measured slice; `answered` counts every reply, the drain after the slice
    // included.
    long in_slice = 0;
    long answered = 0;
    // Thread CPU seconds over wall seconds of the run: 0.5 s of CPU in 1 s gives 0.5.
    double busy = 0;
    int last_cpu = -1;
    std::string failure;
};

double thread_cpu_seconds() {
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Group of connections opened at once for a load: a hundred waiting at most.
const int opening_window = 100;

}  // namespace

// Shared by the caller's thread and the loop threads. Each thread writes only its own load_loop
// and connections; `sending` is the one flag all of them read.
struct request_reply_load::state {
    std::string request;
    std::vector<load_connection> connections;
    std::vector<load_loop> loops;
    std::vector<std::thread> threads;
    std::atomic<bool> sending{false};
    clock_type::time_point start;
    clock_type::time_point end;  // set by finish or by run_for's deadline

    void send_request(load_connection& c) {
        // Stamped before sending, so a latency includes the send itself.
        c.sent = clock_type::now();
        c.waiting = true;
        if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    }

    // Sends on every connection until `sending` turns false or the deadline (if any) passes,
    // then takes the replies still due.
    void run_loop(load_loop& loop, clock_type::time_point deadline) {
        if (!loop.cpus.empty()) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            for (int cpu : loop.cpus) CPU_SET(cpu, &allowed);
            // pid 0 applies the mask to the calling thread, the loop's own. On failure the loop
            // sends nothing and only records the failure.
            if (::sched_setaffinity(0, sizeof allowed, &allowed) != 0) {
                loop.failure = std::string("sched_setaffinity: ") + std::strerror(errno);
                return;
            }
        }
        const clock_type::time_point began = clock_type::now();
        const double cpu_before = thread_cpu_seconds();
        try {
            for (load_connection* c : loop.connections) send_request(*c);
            // Connections whose last reply is still owed; the loop ends once every one has had its
            // reply and sent no other.
            std::size_t due = loop.connections.size();
            epoll_event events[64];
            char buffer[16384];
            clock_type::time_point last_reply = clock_type::now();
            while (due > 0) {
                const int ready = ::epoll_wait(loop.epoll_fd, events, 64, 100);
                if (ready < 0) {
                    if (errno == EINTR) continue;
                    throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
                }
                const clock_type::time_point now = clock_type::now();
                if (ready == 0 && now - last_reply > std::chrono::milliseconds(reply_time_limit_milliseconds))
                    throw std::runtime_error("no reply within 10 seconds");
                // Decided once per wakeup from the flag and the deadline, then narrowed per reply
                // below.
                bool keep_sending = sending.load(std::memory_order_relaxed) && now < deadline;
                for (int i = 0; i < ready; ++i) {
                    load_connection& c = *static_cast<load_connection*>(events[i].data.ptr);
                    const ssize_t count = ::recv(c.fd, buffer, sizeof buffer, 0);
                    if (count == 0) throw std::runtime_error("the server closed the connection");
                    if (count < 0) {
                        if (errno == EINTR || errno == EAGAIN) continue;
                        throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
                    }
                    c.pending.append(buffer, static_cast<std::size_t>(count));
                    std::size_t length;
                    while (c.waiting && (length = soul::plaintalk_line_length(c.pending)) != 0) {
                        c.pending.erase(0, length);
                        c.waiting = false;
                        ++loop.answered;
                        last_reply = clock_type::now();
                        // A latency counts only for a request sent after `start`, answered by the
                        // deadline while sending was still on. Replies drained after finish or the
                        // deadline raise `answered` only.
                        if (c.sent >= start && last_reply <= deadline && sending.load(std::memory_order_relaxed)) {
                            loop.latencies.push_back(
                                std::chrono::duration<double, std::micro>(last_reply - c.sent).count());
                            ++loop.in_slice;
                        }
                        // Once a reply comes at or past the deadline, this wakeup sends nothing
                        // more. Each such connection then leaves `due`.
                        keep_sending = keep_sending && last_reply < deadline;
                        if (keep_sending)
                            send_request(c);
                        else
                            --due;
                    }
                }
            }
        } catch (std::exception const& error) {
            loop.failure = error.what();
        }
        const double wall = std::chrono::duration<double>(clock_type::now() - began).count();
        loop.busy = wall > 0 ? (thread_cpu_seconds() - cpu_before) / wall : 0;
        loop.last_cpu = ::sched_getcpu();
    }

    // Clears the previous results and spawns one thread per loop. The threads must be joined by
    // `collect` before the next launch, since `threads` only grows here.
    void launch(clock_type::time_point deadline) {
        for (load_loop& loop : loops) {
            loop.latencies.clear();
            loop.in_slice = 0;
            loop.answered = 0;
            loop.busy = 0;
            loop.last_cpu = -1;
            loop.failure.clear();
        }
        sending = true;
        start = clock_type::now();
        for (load_loop& loop : loops) threads.emplace_back([this, &loop, deadline] { run_loop(loop, deadline); });
    }

    // Blocks until every loop has drained. The first failure in loop order is the one reported.
    // `seconds` runs from `start` to `ended`, so the drain after the end is not counted.
    request_reply_figures collect(clock_type::time_point ended) {
        for (std::thread& thread : threads) thread.join();
        threads.clear();
        request_reply_figures figures;
        for (load_loop& loop : loops) {
            figures.requests += loop.in_slice;
            figures.answered += loop.answered;
            figures.latencies.insert(figures.latencies.end(), loop.latencies.begin(), loop.latencies.end());
            figures.loop_busy.push_back(loop.busy);
            figures.loop_cpus.push_back(loop.last_cpu);
            if (figures.failure.empty()) figures.failure = loop.failure;
        }
        figures.seconds = std::chrono::duration<double>(ended - start).count();
        return figures;
    }
};

request_reply_load::request_reply_load(int port, std::string const& request, int connections, int loops)
    : state_(new state) {
    state_->request = request;
    state_->connections.resize(static_cast<std::size_t>(connections));
    // Clamped to between 1 and the connection count: 4 loops over 2 connections give 2 loops, and
    // 0 connections give 1.
    state_->loops.resize(static_cast<std::size_t>(std::max(1, std::min(loops, connections))));
    for (load_loop& loop : state_->loops) {
        loop.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (loop.epoll_fd < 0) throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
    }
    // Every connection accepted and answered once before the first slice.
    connection_group opening(port, request);
    opening.open(connections, opening_window);
    // Every connection must have opened and been answered, or construction fails.
    if (opening.size() != static_cast<std::size_t>(connections))
        throw std::runtime_error("only " + std::to_string(opening.size()) + " of " + std::to_string(connections) +
                                 " connections opened: " + opening.failure());
    const std::vector<int> descriptors = opening.release();
    // `connections` is not resized after this, which keeps the pointers held in the loops and in
    // epoll's data valid.
    for (std::size_t i = 0; i < state_->connections.size(); ++i) state_->connections[i].fd = descriptors[i];
    for (std::size_t i = 0; i < state_->connections.size(); ++i) {
        load_connection& c = state_->connections[i];
        // Round robin: 10 connections over 3 loops give loops of 4, 3 and 3.
        load_loop& loop = state_->loops[i % state_->loops.size()];
        loop.connections.push_back(&c);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &c;
        if (::epoll_ctl(loop.epoll_fd, EPOLL_CTL_ADD, c.fd, &event) != 0)
            throw std::runtime_error(std::string("epoll_ctl: ") + std::strerror(errno));
    }
}

request_reply_load::~request_reply_load() {
    // A load still running is stopped and joined before its descriptors close.
    if (!state_->threads.empty()) finish();
    for (load_connection& c : state_->connections)
        if (c.fd >= 0) ::close(c.fd);
    for (load_loop& loop : state_->loops)
        if (loop.epoll_fd >= 0) ::close(loop.epoll_fd);
}

// Loops beyond the given lists run anywhere. The masks take effect at the next launch.
void request_reply_load::pin_loops(std::vector<std::vector<int>> const& cpus) {
    for (std::size_t i = 0; i < state_->loops.size(); ++i)
        state_->loops[i].cpus = i < cpus.size() ? cpus[i] : std::vector<int>();
}

// Blocks for the whole run. `sending` stays on, and the deadline alone stops sending, so `seconds`
// is the requested time.
request_reply_figures request_reply_load::run_for(std::chrono::milliseconds time) {
    const clock_type::time_point deadline = clock_type::now() + time;
    state_->launch(deadline);
    return state_->collect(deadline);
}

// No deadline: the loops send until finish clears `sending`.
void request_reply_load::start() {
    state_->launch(clock_type::time_point::max());
}

request_reply_figures request_reply_load::finish() {
    // Taken before the threads drain, so the figures cover the sending time only.
    const clock_type::time_point ended = clock_type::now();
    state_->sending = false;
    return state_->collect(ended);
}
