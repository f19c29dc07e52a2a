// Measures the ticker service's two roads as separate processes see them, against tickertalk_demo:
// tickertalk commands per second, the p99 reply latency and the server's CPU time per command over
// loopback at 1, 50 and 1,000 connections, one request in flight each, beside a redis-server of its
// own answering PING to the same epoll client, the two measured in alternating slices of the same
// run; and the time from the renderer's signal to the element record being written, idle and
// while 50 tickertalk connections are busy, beside a bare FIFO ping-pong between two processes.
// Every figure is measured several times and shown as min / median / max; the ratios come last.
// Needs no fixed port: both servers listen on ports the system chooses (the demo also opens its
// event server on port 6300 when that is free and runs without it when not; nothing here uses it).
//
//   tickertalk_benchmark [--demo PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/element_record_reader.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"
#include "pal/windows.h"
#include "request_reply_client.hpp"
#include "soul/plaintalk_field.hpp"
#include "soul/program_usage.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

// Each figure is measured this many times, the servers taking turns.
const int repetitions = 5;
const std::chrono::milliseconds slice(1000);
const std::chrono::milliseconds warm_up_slice(300);
// Epoll loops of the client for more than one connection.
const int client_loops = 4;
const int busy_connections = 50;
const int signal_round_trips = 1500;
const int warm_up_round_trips = 100;

// The tickertalk request: one ticker command through the registry and the command adapter.
const char tickertalk_request[] = "t on_ticker bench GetGroups\r\n";
const char redis_request[] = "PING\r\n";

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program started by the benchmark, ended by its process id when the object goes; it gets
// SIGKILL from the kernel should the benchmark itself die first.
class child_program {
public:
    child_program(std::vector<std::string> words, std::string const& output_path) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        id = ::fork();
        if (id < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (id == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) ::_exit(127);
            ::close(output);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~child_program() { stop(); }
    child_program(child_program const&) = delete;
    child_program& operator=(child_program const&) = delete;

    // The process id, 0 once it has ended.
    pid_t process() const { return id; }

    // True while the program runs.
    bool running() {
        if (id <= 0) return false;
        int status = 0;
        if (::waitpid(id, &status, WNOHANG) == id) id = 0;
        return id > 0;
    }

    // SIGTERM, then SIGKILL when it has not ended within five seconds.
    void stop() {
        if (id <= 0) return;
        ::kill(id, SIGTERM);
        const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(5);
        while (running() && clock_type::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (id > 0) {
            ::kill(id, SIGKILL);
            int status = 0;
            ::waitpid(id, &status, 0);
            id = 0;
        }
    }

private:
    pid_t id = 0;
};

// A port of the loopback interface that was free a moment ago.
int free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(probe);
    return ntohs(address.sin_port);
}

// The program's path when it is found in PATH, else empty.
std::string find_in_path(std::string const& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    folders += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

// Asks until the server answers as expected; false when it does not within the time.
bool wait_until_answering(int port, std::string const& request, std::string const& reply, child_program& program) {
    const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(10);
    while (clock_type::now() < deadline && program.running()) {
        try {
            request_reply_connection connection(port);
            if (connection.ask(request) == reply) return true;
        } catch (std::exception const&) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// min / median / max of the values, in the given format each.
std::string spread(std::vector<double> values, char const* format) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof text, (std::string(format) + " / " + format + " / " + format).c_str(), values.front(),
                  values[values.size() / 2], values.back());
    return text;
}

// The quotients a[i] / b[i].
std::vector<double> ratios(std::vector<double> const& a, std::vector<double> const& b) {
    std::vector<double> quotients;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) quotients.push_back(b[i] > 0 ? a[i] / b[i] : 0.0);
    return quotients;
}

// The CPU time, user and system, that the process has used so far in all its threads; a
// negative number when it cannot be read (the process has ended).
double cpu_seconds(pid_t process) {
    clockid_t clock;
    timespec used{};
    if (process <= 0 || ::clock_getcpuclockid(process, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Per-second rates, p99 latencies and CPU time per command of the repetitions of one server at
// one connection count.
struct server_figures {
    std::vector<double> per_second;
    std::vector<double> p99;
    std::vector<double> cpu_per_command;  // microseconds
    std::string failure;

    // One slice of the load against the server's process: its figures, and the server's CPU
    // time over the slice shared among every command answered in it.
    void measure(request_reply_load& load, child_program const& server) {
        const double cpu_before = cpu_seconds(server.process());
        const request_reply_figures figures = load.run_for(slice);
        const double cpu_after = cpu_seconds(server.process());
        per_second.push_back(figures.per_second());
        p99.push_back(figures.latency_quantile(0.99));
        if (cpu_before >= 0 && cpu_after >= cpu_before && figures.answered > 0)
            cpu_per_command.push_back((cpu_after - cpu_before) * 1e6 / static_cast<double>(figures.answered));
        if (failure.empty()) failure = figures.failure;
    }
};

// Waits without sleeping, as a renderer that looks once per field would but without the gaps,
// so that the figures are the road's and not the looking interval's.
template <class Done>
void spin_until(Done done) {
    while (!done()) sched_yield();
}

// Between two round trips both measurements leave the other side time to fall asleep, as the
// service does between the renderer's requests (one per video field); not measured.
void pause_between_round_trips() {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct signal_figures {
    std::vector<double> latencies;  // microseconds, one per new record
    int lost = 0;                   // signals after which the slot still held the old record
};

signal_figures renderer_round_trips(std::string const& ticker) {
    named_event event(element_event_name(ticker));
    named_mapping slot(element_slot_name(ticker), channel_size);
    signal_figures figures;
    std::string previous_text;
    for (int n = 0; n < warm_up_round_trips + signal_round_trips; ++n) {
        pause_between_round_trips();
        const clock_type::time_point signalled = clock_type::now();
        if (!SetEvent(event.handle)) throw std::runtime_error("SetEvent failed");
        // The service resets the event once the record is in the slot.
        const clock_type::time_point deadline = signalled + std::chrono::seconds(10);
        spin_until([&] {
            if (clock_type::now() > deadline) throw std::runtime_error("the service did not answer the renderer");
            return WaitForSingleObject(event.handle, 0) == WAIT_TIMEOUT;
        });
        const clock_type::time_point written = clock_type::now();
        // The carousel hands out its three elements in turn: each record is a new one. An old
        // one means the event was found reset without the service having served the signal.
        element_record_reader reader(slot.view, slot.size);
        std::string design, label, attribute, text;
        if (!reader.has_element()) throw std::runtime_error("the service wrote an empty record");
        reader.read_header(design);
        reader.read_value(label, attribute, text);
        const bool fresh = text != previous_text;
        previous_text = text;
        if (n < warm_up_round_trips) continue;
        if (!fresh) {
            ++figures.lost;
            continue;
        }
        figures.latencies.push_back(std::chrono::duration<double, std::micro>(written - signalled).count());
    }
    return figures;
}

// One byte there and back through two FIFOs: the echoing process sleeps in its read as the
// service sleeps in its wait; this side looks without sleeping, as the renderer side above.
std::vector<double> fifo_round_trips(std::string const& folder, int round) {
    const std::string there = folder + "/ping-" + std::to_string(round);
    const std::string back = folder + "/pong-" + std::to_string(round);
    if (::mkfifo(there.c_str(), 0600) != 0 || ::mkfifo(back.c_str(), 0600) != 0)
        throw std::runtime_error(std::string("mkfifo: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    const pid_t echo = ::fork();
    if (echo < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (echo == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        const int in = ::open(there.c_str(), O_RDONLY);
        const int out = ::open(back.c_str(), O_WRONLY);
        char byte;
        while (::read(in, &byte, 1) == 1)
            if (::write(out, &byte, 1) != 1) break;
        ::_exit(0);
    }
    const int out = ::open(there.c_str(), O_WRONLY);
    const int in = ::open(back.c_str(), O_RDONLY | O_NONBLOCK);
    std::vector<double> latencies;
    std::string failure;
    for (int n = 0; n < warm_up_round_trips + signal_round_trips && failure.empty(); ++n) {
        pause_between_round_trips();
        const clock_type::time_point sent = clock_type::now();
        const char byte = 'x';
        if (::write(out, &byte, 1) != 1) {
            failure = "write to the FIFO failed";
            break;
        }
        char answer;
        const clock_type::time_point deadline = sent + std::chrono::seconds(10);
        while (::read(in, &answer, 1) != 1) {
            if (clock_type::now() > deadline) {
                failure = "the echoing process did not answer";
                break;
            }
            sched_yield();
        }
        if (n >= warm_up_round_trips)
            latencies.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - sent).count());
    }
    ::close(out);
    ::close(in);
    int status = 0;
    ::kill(echo, SIGKILL);
    ::waitpid(echo, &status, 0);
    if (!failure.empty()) throw std::runtime_error(failure);
    return latencies;
}

// The private folder of the run: the demo's named objects and the programs' output.
struct scratch_folder {
    std::string path;
    scratch_folder() {
        char name[] = "/tmp/tickertalk-benchmark-XXXXXX";
        if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

int run(std::string const& demo_path) {
    scratch_folder scratch;
    ::setenv("PAL_OBJECT_DIR", (scratch.path + "/objects").c_str(), 1);
    // A thousand connections to each server, on both sides: the hard limit of open files, for
    // this process and the servers it starts.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    // The service's parts in their own process, logging failures only.
    const int tickertalk_port = free_port();
    child_program demo({demo_path, "--port", std::to_string(tickertalk_port), "--log-level", "10"},
                       scratch.path + "/demo.log");
    if (!wait_until_answering(tickertalk_port, "0 ListTickers\r\n", "0 ok\r\n", demo)) {
        std::cerr << "tickertalk_benchmark: tickertalk_demo did not start: " << file_text(scratch.path + "/demo.log");
        return 1;
    }
    {
        request_reply_connection setup(tickertalk_port);
        std::string elements;
        for (const char* key : {"a", "b", "c"})
            elements += std::string("<element key=\"") + key +
                        "\"><design>quote</design><value label=\"name\" "
                        "attribute=\"text\">" +
                        key + "</value><log_msg>" + key + " moved</log_msg></element>";
        const std::string group = "<group name=\"quotes\">" + elements + "</group>";
        const std::string reply =
            setup.ask("1 on_ticker bench AddGroupAfterCurrent " + soul::plaintalk_counted(group) + "\r\n");
        if (reply != "1 ok {23}Created ticker: 'bench' ok\r\n") {
            std::cerr << "tickertalk_benchmark: the ticker could not be made: " << reply;
            return 1;
        }
    }

    // redis-server beside it, when installed: no persistence, loopback only.
    std::unique_ptr<child_program> redis;
    int redis_port = 0;
    const std::string redis_path = find_in_path("redis-server");
    if (redis_path.empty()) {
        std::printf("redis-server is not installed (apt-get install redis-server): tickertalk figures alone.\n");
    } else {
        redis_port = free_port();
        redis.reset(new child_program(
            {redis_path, "--port", std::to_string(redis_port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
             "no", "--dir", scratch.path, "--loglevel", "warning", "--daemonize", "no"},
            scratch.path + "/redis.log"));
        if (!wait_until_answering(redis_port, redis_request, "+PONG\r\n", *redis)) {
            std::printf("redis-server did not start (%s): tickertalk figures alone.\n",
                        file_text(scratch.path + "/redis.log").c_str());
            redis.reset();
        }
    }

    std::printf(
        "Request and reply over loopback, one request in flight per connection, %d slices of %d ms per\n"
        "figure%s; an epoll client of %d loops; min / median / max.\n"
        "p99: reply latency in microseconds. CPU per command: the server process's user and system time\n"
        "over a slice, all its threads, per command answered in the slice, in microseconds.\n",
        repetitions, static_cast<int>(slice.count()), redis ? ", tickertalk and redis taking turns" : "", client_loops);
    std::printf("tickertalk: \"%s\" to tickertalk_demo%s\n", "on_ticker bench GetGroups",
                redis ? "; redis: PING to a redis-server of this run; ratio: tickertalk / redis" : "");
    std::printf("%11s  %-10s %-26s %-28s %-20s\n", "connections", "server", "per second", "p99", "CPU per command");
    std::map<int, std::pair<server_figures, server_figures>> measured;
    for (int connections : {1, 50, 1000}) {
        const int loops = connections == 1 ? 1 : client_loops;
        server_figures& ours = measured[connections].first;
        server_figures& theirs = measured[connections].second;
        request_reply_load tickertalk_load(tickertalk_port, tickertalk_request, connections, loops);
        std::unique_ptr<request_reply_load> redis_load;
        if (redis) redis_load.reset(new request_reply_load(redis_port, redis_request, connections, loops));
        tickertalk_load.run_for(warm_up_slice);
        if (redis_load) redis_load->run_for(warm_up_slice);
        for (int n = 0; n < repetitions; ++n) {
            ours.measure(tickertalk_load, demo);
            if (redis_load) theirs.measure(*redis_load, *redis);
        }
        const auto row = [connections](char const* server, server_figures const& figures) {
            std::printf("%11d  %-10s %-26s %-28s %-20s%s\n", connections, server,
                        spread(figures.per_second, "%.0f").c_str(), spread(figures.p99, "%.1f").c_str(),
                        spread(figures.cpu_per_command, "%.1f").c_str(),
                        figures.failure.empty() ? "" : ("  (stopped: " + figures.failure + ")").c_str());
        };
        row("tickertalk", ours);
        if (redis_load) row("redis", theirs);
        std::fflush(stdout);
    }
    if (redis) {
        for (auto const& entry : measured)
            std::printf("%11d  %-10s %-26s %-28s %-20s\n", entry.first, "ratio",
                        spread(ratios(entry.second.first.per_second, entry.second.second.per_second), "%.2f").c_str(),
                        spread(ratios(entry.second.first.p99, entry.second.second.p99), "%.2f").c_str(),
                        spread(ratios(entry.second.first.cpu_per_command, entry.second.second.cpu_per_command), "%.2f")
                            .c_str());
    }
    redis.reset();

    std::printf(
        "\nRenderer's signal to record written (SetEvent until the service has reset the event), idle and\n"
        "while %d tickertalk connections are busy, beside one byte there and back through two FIFOs\n"
        "between two processes, idle and under the same load; %d round trips each, 200 us apart,\n"
        "%d times, taking turns; p99 in microseconds; min / median / max.\n",
        busy_connections, signal_round_trips, repetitions);
    std::fflush(stdout);
    std::vector<double> idle, busy, fifo, fifo_busy, busy_rates;
    int lost = 0;
    std::string busy_failure;
    {
        request_reply_load load(tickertalk_port, tickertalk_request, busy_connections, client_loops);
        for (int n = 0; n < repetitions; ++n) {
            const signal_figures quiet = renderer_round_trips("bench");
            load.start();
            const signal_figures loaded = renderer_round_trips("bench");
            const request_reply_figures served = load.finish();
            fifo.push_back(quantile(fifo_round_trips(scratch.path, 2 * n), 0.99));
            // The same FIFO ping-pong while the connections' load runs: what the machine's
            // contention alone costs a process woken from its sleep.
            load.start();
            fifo_busy.push_back(quantile(fifo_round_trips(scratch.path, 2 * n + 1), 0.99));
            load.finish();
            idle.push_back(quantile(quiet.latencies, 0.99));
            busy.push_back(quantile(loaded.latencies, 0.99));
            busy_rates.push_back(served.per_second());
            lost += quiet.lost + loaded.lost;
            if (busy_failure.empty()) busy_failure = served.failure;
        }
    }
    std::printf("%-34s %s\n", "renderer signal, idle", spread(idle, "%.1f").c_str());
    std::printf("%-34s %s  (tickertalk commands per second meanwhile: %s)%s\n", "renderer signal, connections busy",
                spread(busy, "%.1f").c_str(), spread(busy_rates, "%.0f").c_str(),
                busy_failure.empty() ? "" : ("  (load stopped: " + busy_failure + ")").c_str());
    std::printf("%-34s %s\n", "FIFO ping-pong", spread(fifo, "%.1f").c_str());
    std::printf("%-34s %s\n", "FIFO ping-pong, connections busy", spread(fifo_busy, "%.1f").c_str());
    if (lost != 0)
        std::printf("%d signals found the event reset with the old record still in the slot (not counted).\n", lost);
    std::printf("%-34s %s\n", "ratio idle / FIFO", spread(ratios(idle, fifo), "%.2f").c_str());
    std::printf("%-34s %s\n", "ratio busy / FIFO", spread(ratios(busy, fifo), "%.2f").c_str());
    std::printf("%-34s %s\n", "ratio busy / FIFO busy", spread(ratios(busy, fifo_busy), "%.2f").c_str());
    demo.stop();
    return 0;
}

}  // namespace

const char usage_text[] =
    "Usage: tickertalk_benchmark [--demo PATH]\n"
    "Starts tickertalk_demo (by default the one of this build) and, when installed, a redis-server\n"
    "of its own, measures both, stops them and prints the figures.\n"
    "\n"
    "  --demo PATH   the tickertalk_demo program to measure\n"
    "  --help        show this text\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "tickertalk_benchmark", usage_text, {"--demo"});
    if (answered >= 0) return answered;
    std::string demo_path = TICKERTALK_DEMO;
    if (argc == 3 && std::string(argv[1]) == "--demo") {
        demo_path = argv[2];
    } else if (argc != 1) {
        std::cerr << usage_text;
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        return run(demo_path);
    } catch (std::exception const& failure) {
        std::cerr << "tickertalk_benchmark: " << failure.what() << "\n";
        return 1;
    }
}
