// Measures the event loop against the same work on a boost::asio::io_context in the same run:
// tasks posted from another thread, timed tasks due at once, and a TCP ping-pong of small
// messages over loopback through the loop's completion port. Each case runs its two sides in
// turn, several times over (the side that goes first alternates), so that a change in the
// machine's load falls on both. Prints one table, min / median / max of each ratio, and the
// ratios last; takes about half a minute. Single-threaded except for the posting thread of the
// first case.
//
//   loop_benchmark [--quick] [WORD]
//
// WORD: only the cases whose name holds it run (to trace or profile one alone). --quick: short
// sides and three rounds, a smoke run of a few seconds.

// Asio first: the platform layer's Windows names are macros and overloads that its POSIX
// code must not see.
#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>

#include "pal/windows.h"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port_interface.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/loop/transfer_target.hpp"
#include "soul/os/program_usage.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

// How long each side of a case runs, and how often each case is repeated (--quick: less).
std::chrono::milliseconds case_duration(500);
int repetitions = 7;
// At most this many posted tasks wait at once, so the posting thread cannot run away.
const long posting_window = 10000;
const std::size_t message_size = 32;

double per_second(long count, clock_type::time_point start, clock_type::time_point end) {
    const double seconds = std::chrono::duration<double>(end - start).count();
    return seconds > 0 ? count / seconds : 0.0;
}

// ---- 1. Tasks posted from another thread -------------------------------------------------

// The posting thread posts tasks until the time is up, then one last task that ends the run.
template <class Post>
void post_for_a_while(Post post, std::atomic<long>& executed, std::atomic<bool>& finished,
                      clock_type::time_point& end) {
    const clock_type::time_point deadline = clock_type::now() + case_duration;
    long posted = 0;
    while (clock_type::now() < deadline) {
        for (int i = 0; i < 64; ++i) {
            while (posted - executed.load(std::memory_order_relaxed) >= posting_window) std::this_thread::yield();
            post([&executed] { executed.fetch_add(1, std::memory_order_relaxed); });
            ++posted;
        }
    }
    post([&finished, &end] {
        end = clock_type::now();
        finished = true;
    });
}

double loop_posted_tasks() {
    soul::asyncore loop;
    std::atomic<long> executed{0};
    std::atomic<bool> finished{false};
    clock_type::time_point end;
    const clock_type::time_point start = clock_type::now();
    std::thread poster([&] {
        post_for_a_while([&loop](std::function<void()> task) { loop.run_on_main_thread(task, "posted"); }, executed,
                         finished, end);
    });
    while (!finished) loop.process(100);
    poster.join();
    return per_second(executed, start, end);
}

double asio_posted_tasks() {
    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::atomic<long> executed{0};
    std::atomic<bool> finished{false};
    clock_type::time_point end;
    const clock_type::time_point start = clock_type::now();
    std::thread poster([&] {
        post_for_a_while([&io](std::function<void()> task) { boost::asio::post(io, task); }, executed, finished, end);
        boost::asio::post(io, [&io] { io.stop(); });
    });
    io.run();
    poster.join();
    return per_second(executed, start, end);
}

// ---- 2. Timed tasks due at once ------------------------------------------------------------

double loop_timed_tasks() {
    soul::asyncore loop;
    long count = 0;
    bool finished = false;
    const clock_type::time_point start = clock_type::now();
    const clock_type::time_point deadline = start + case_duration;
    clock_type::time_point end;
    boost::function<void()> next;
    next = [&] {
        ++count;
        if (clock_type::now() < deadline) {
            loop.run_later(next, "timed", 0);
        } else {
            end = clock_type::now();
            finished = true;
        }
    };
    loop.run_later(next, "timed", 0);
    while (!finished) loop.process(100);
    return per_second(count, start, end);
}

// Asio's side of a task due at once. run_later keeps its tasks in the loop's own heap and runs
// those due at the loop's next step, without a system call; Asio's steady_timer arms a kernel
// timer (timerfd) for every wait, so the two would compare a heap with the kernel. The peer here
// does what a loop with a heap of its own does with a task whose deadline has already passed:
// it posts the handler, which runs at the next turn of the io_context.
template <class Handler>
void asio_run_later(boost::asio::io_context& io, Handler handler, std::chrono::milliseconds delay) {
    const clock_type::time_point now = clock_type::now();
    const clock_type::time_point due = now + delay;
    if (due <= now) {
        boost::asio::post(io, std::move(handler));
        return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(io, due);
    timer->async_wait([timer, handler](boost::system::error_code const&) mutable { handler(); });
}

double asio_timed_tasks() {
    boost::asio::io_context io;
    long count = 0;
    const clock_type::time_point start = clock_type::now();
    const clock_type::time_point deadline = start + case_duration;
    clock_type::time_point end;
    std::function<void()> next;
    next = [&] {
        ++count;
        if (clock_type::now() < deadline)
            asio_run_later(io, next, std::chrono::milliseconds(0));
        else
            end = clock_type::now();
    };
    asio_run_later(io, next, std::chrono::milliseconds(0));
    io.run();
    return per_second(count, start, end);
}

// ---- 3. TCP ping-pong over loopback ------------------------------------------------------

// Two connected loopback sockets of the platform layer.
void connected_pair(SOCKET& first, SOCKET& second) {
    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0)
        throw std::runtime_error("cannot listen on loopback");
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    first = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (connect(first, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect on loopback");
    second = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (second == INVALID_SOCKET) throw std::runtime_error("cannot accept on loopback");
}

// The counting both ends of a ping-pong share, whatever the event system: takes the bytes of
// one completed read and says what the end does next. The pinging end stops when the time is up.
class ping_pong_count {
public:
    enum class next { read_rest, answer, stop };

    ping_pong_count(bool pinging, clock_type::time_point deadline) : pinging(pinging), deadline_(deadline) {}

    next on_read(std::size_t bytes) {
        received += bytes;
        if (received < message_size) return next::read_rest;
        received = 0;
        ++messages;
        if (pinging && clock_type::now() >= deadline_) {
            finished = true;
            return next::stop;
        }
        return next::answer;
    }

    const bool pinging;
    std::size_t received = 0;  // bytes of the message being read
    long messages = 0;
    bool finished = false;

private:
    clock_type::time_point deadline_;
};

// One end of the ping-pong: reads whole messages and answers each with a write of the same
// size. The pinging end counts the answers and stops writing when the time is up. Each end
// keeps one reusable request per direction.
class ping_pong_end : public soul::transfer_target, public boost::enable_shared_from_this<ping_pong_end> {
public:
    ping_pong_end(boost::shared_ptr<soul::asyncore> loop, SOCKET s, bool pinging, clock_type::time_point deadline)
        : count(pinging, deadline), loop_(std::move(loop)), handle_(reinterpret_cast<HANDLE>(s)) {}

    void start() {
        reader_ = new soul::transfer_request(loop_, handle_, shared_from_this());
        writer_ = new soul::transfer_request(loop_, handle_, shared_from_this());
        read_more();
        if (count.pinging) write_message();
    }
    // Frees the requests after the run; both are idle then (no transfer in flight).
    void stop() {
        delete reader_;
        delete writer_;
        reader_ = writer_ = nullptr;
    }

    void transfer_completed(soul::transfer_request* request, DWORD error, DWORD bytes) override {
        request->clear_error();
        if (error != 0) return;          // cancelled by the closing of the sockets after the run
        if (request == writer_) return;  // the next write follows the next whole message read
        const ping_pong_count::next step = count.on_read(bytes);
        if (step == ping_pong_count::next::stop) return;
        read_more();
        if (step == ping_pong_count::next::answer) write_message();
    }

    ping_pong_count count;

private:
    void read_more() {
        loop_->get_completion_port().async_read(reader_, input_ + count.received,
                                                static_cast<DWORD>(message_size - count.received));
    }
    void write_message() {
        loop_->get_completion_port().async_write(writer_, output_, static_cast<DWORD>(message_size));
    }

    boost::shared_ptr<soul::asyncore> loop_;
    HANDLE handle_;
    soul::transfer_request* reader_ = nullptr;
    soul::transfer_request* writer_ = nullptr;
    char input_[message_size] = {};
    char output_[message_size] = {};
};

double loop_ping_pong() {
    auto loop = boost::make_shared<soul::asyncore>();
    SOCKET first = INVALID_SOCKET;
    SOCKET second = INVALID_SOCKET;
    connected_pair(first, second);
    const clock_type::time_point start = clock_type::now();
    auto pinger = boost::make_shared<ping_pong_end>(loop, first, true, start + case_duration);
    auto ponger = boost::make_shared<ping_pong_end>(loop, second, false, start + case_duration);
    ponger->start();
    pinger->start();
    while (!pinger->count.finished) loop->process(1000);
    const clock_type::time_point end = clock_type::now();
    const long messages = pinger->count.messages + ponger->count.messages;
    // The ponger's read is still in flight: closing the sockets completes it with 995, and the
    // loop delivers that before the requests are freed.
    closesocket(first);
    closesocket(second);
    while (loop->process(0)) {}
    pinger->stop();
    ponger->stop();
    return per_second(messages, start, end);
}

class asio_ping_pong_end {
public:
    asio_ping_pong_end(boost::asio::ip::tcp::socket& socket, bool pinging, clock_type::time_point deadline)
        : count(pinging, deadline), socket_(socket) {}

    void start() {
        read_more();
        if (count.pinging) write_message();
    }

    ping_pong_count count;

private:
    void read_more() {
        socket_.async_read_some(boost::asio::buffer(input_ + count.received, message_size - count.received),
                                [this](boost::system::error_code const& error, std::size_t bytes) {
                                    if (error) return;
                                    const ping_pong_count::next step = count.on_read(bytes);
                                    if (step == ping_pong_count::next::stop) return;
                                    read_more();
                                    if (step == ping_pong_count::next::answer) write_message();
                                });
    }
    void write_message() {
        boost::asio::async_write(socket_, boost::asio::buffer(output_, message_size),
                                 [](boost::system::error_code const&, std::size_t) {});
    }

    boost::asio::ip::tcp::socket& socket_;
    char input_[message_size] = {};
    char output_[message_size] = {};
};

double asio_ping_pong() {
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    tcp::socket first(io);
    tcp::socket second(io);
    first.connect(acceptor.local_endpoint());
    acceptor.accept(second);
    const clock_type::time_point start = clock_type::now();
    asio_ping_pong_end pinger(first, true, start + case_duration);
    asio_ping_pong_end ponger(second, false, start + case_duration);
    ponger.start();
    pinger.start();
    while (!pinger.count.finished) io.run_one();
    const clock_type::time_point end = clock_type::now();
    return per_second(pinger.count.messages + ponger.count.messages, start, end);
}

// One case: what it measures, its two sides, and what the repetitions gave.
struct bench_case {
    const char* name;
    double (*ours)();
    double (*asio)();
    std::vector<double> our_rates, asio_rates, ratios;
};

struct spread {
    double min, median, max;
};

spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

// With a word, only the cases whose name holds it run (to trace or profile one alone).
const char usage_text[] =
    "Usage: loop_benchmark [--quick] [WORD]\n"
    "Measures the event loop beside Boost.Asio in interleaved rounds: tasks posted from another\n"
    "thread, timed tasks due at once and a TCP ping-pong of 32-byte messages over loopback, and\n"
    "prints min / median / max of each ratio, last.\n"
    "\n"
    "  WORD     run only the cases whose name holds it (\"ping-pong\", say)\n"
    "  --quick  a smoke run: short cases and three rounds\n"
    "  --help   show this text\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "loop_benchmark", usage_text, {"--quick"});
    if (answered >= 0) return answered;
    std::string wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            case_duration = std::chrono::milliseconds(100);
            repetitions = 3;
        } else {
            wanted = argv[i];
        }
    }
    try {
        bench_case cases[] = {
            {"tasks posted from another thread", loop_posted_tasks, asio_posted_tasks, {}, {}, {}},
            {"timed tasks due at once: run_later 0 ms / post past deadline",
             loop_timed_tasks,
             asio_timed_tasks,
             {},
             {},
             {}},
            {"TCP ping-pong messages (32 bytes, loopback)", loop_ping_pong, asio_ping_pong, {}, {}, {}},
        };
        auto chosen = [&](const bench_case& c) { return std::string(c.name).find(wanted) != std::string::npos; };
        // Pairs interleaved: every case once per round, its sides in alternating order.
        for (int round = 0; round < repetitions; ++round) {
            for (bench_case& c : cases) {
                if (!chosen(c)) continue;
                double ours, asio;
                if (round % 2 == 0) {
                    ours = c.ours();
                    asio = c.asio();
                } else {
                    asio = c.asio();
                    ours = c.ours();
                }
                c.our_rates.push_back(ours);
                c.asio_rates.push_back(asio);
                c.ratios.push_back(asio > 0 ? ours / asio : 0.0);
            }
        }
        std::printf("%d rounds of %lld ms a side; rates per second are medians\n", repetitions,
                    static_cast<long long>(case_duration.count()));
        std::printf(
            "posted tasks: run_on_main_thread / boost::asio::post, both from a second thread;\n"
            "timed tasks: run_later 0 ms (the loop's own heap) / the handler posted once its 0 ms deadline has\n"
            "  passed (what a loop with a heap of its own does; steady_timer would arm a kernel timer each time);\n"
            "ping-pong: overlapped reads and writes through the loop's completion port / async_read_some and\n"
            "  async_write on one io_context.\n");
        std::printf("%-60s %12s %12s   %s\n", "case", "asyncore", "asio", "ours/asio min / median / max");
        for (bench_case& c : cases) {
            if (!chosen(c)) continue;
            const spread ratio = spread_of(c.ratios);
            std::printf("%-60s %12.0f %12.0f   %.3f / %.3f / %.3f\n", c.name, spread_of(c.our_rates).median,
                        spread_of(c.asio_rates).median, ratio.min, ratio.median, ratio.max);
        }
        std::printf("\nratio ours/asio (min / median / max):\n");
        for (bench_case& c : cases) {
            if (!chosen(c)) continue;
            const spread ratio = spread_of(c.ratios);
            std::printf("  %-60s %.3f / %.3f / %.3f\n", c.name, ratio.min, ratio.median, ratio.max);
        }
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "loop_benchmark: %s\n", failure.what());
        return 1;
    }
    return 0;
}
