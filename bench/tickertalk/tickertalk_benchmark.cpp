// Measures the ticker service's two roads as separate processes see them, against tickertalk_demo
// beside a redis-server of its own answering PING to the same epoll client (when installed):
// - requests and replies over loopback at 1, 50, 1,000 and 5,000 connections, one request in
//   flight each, the two servers measured in alternating slices of the same run: commands per
//   second, p99 reply latency, the server's CPU time per command, its resident memory per
//   connection, how busy the client's loops were, and where every thread ran last; then the
//   50-connection case with the loop thread pinned to a CPU of its own, and sharing a CPU with a
//   client loop. Each row has fresh servers, warmed up until two successive slices agree within
//   10%;
// - the time to accept 1,000, 5,000 and 10,000 connections (each answered once), 10,000 of them
//   also in one burst, all connecting without waiting for replies, and 10,000 idle
//   connections: how many the server still holds after idling, and its memory per connection;
// - the system calls the server makes for a connection that connects, asks once and closes
//   (strace -f -c attached to it, when strace is installed);
// - the time from the renderer's signal to the element record being written, idle and while 50
//   tickertalk connections are busy, beside a bare FIFO ping-pong between two processes.
// Figures measured several times are shown as min / median / max; every ratio comes last, and
// last of all each goal's row beside its bound.
// Needs no fixed port: both servers listen on ports the system chooses (the demo also opens its
// event server on port 6300 when that is free and runs without it when not; nothing here uses it).
//
//   tickertalk_benchmark [--quick] [--demo PATH]
//
// --quick: short slices, fewer repetitions and smaller connection counts; a smoke run of a few
// seconds that checks every part works, not figures to compare.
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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/element_record_reader.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"
#include "pal/windows.h"
#include "free_port.hpp"
#include "request_reply_client.hpp"
#include "soul/protocol/plaintalk_field.hpp"
#include "soul/os/program_usage.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

// What a run measures, and how long; --quick makes everything small.
struct settings {
    int repetitions = 5;  // measured slices per server and row
    std::chrono::milliseconds slice{1000};
    std::chrono::milliseconds warm_up_slice{300};
    int warm_up_limit = 40;  // warm-up slices at most, per server and row
    std::vector<int> connection_counts{1, 50, 1000, 5000};
    int placement_connections = 50;  // the count measured again with the loop thread pinned
    std::vector<int> accept_counts{1000, 5000, 10000};
    int accept_repetitions = 3;
    int traced_connections = 1000;  // connections asked once under strace, per repetition
    int idle_connections = 10000;
    int busy_connections = 50;  // the load beside the renderer's signal
    int signal_round_trips = 1500;
    int warm_up_round_trips = 100;

    void make_quick() {
        repetitions = 3;
        slice = std::chrono::milliseconds(100);
        warm_up_slice = std::chrono::milliseconds(100);
        warm_up_limit = 3;
        connection_counts = {1, 50, 200, 500};
        accept_counts = {200, 1000};
        accept_repetitions = 3;
        traced_connections = 100;
        idle_connections = 1000;
        signal_round_trips = 100;
        warm_up_round_trips = 10;
    }
};

// Epoll loops of the client for more than one connection.
const int client_loops = 4;
// Connections waiting for their first reply at once while a group is opened.
const int opening_window = 100;

// The tickertalk request: one ticker command through the registry and the command adapter.
const char tickertalk_request[] = "t on_ticker bench GetGroups\r\n";
const char redis_request[] = "PING\r\n";

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program started by the benchmark, ended by its process id when the object goes; it gets
// SIGKILL from the kernel should the benchmark itself die first. It inherits the benchmark's
// limit of open files.
class child_program {
public:
    child_program(std::vector<std::string> words, std::string const& output_path) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        id_ = ::fork();
        if (id_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (id_ == 0) {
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
    pid_t process() const { return id_; }

    // True while the program runs.
    bool running() {
        if (id_ <= 0) return false;
        int status = 0;
        if (::waitpid(id_, &status, WNOHANG) == id_) id_ = 0;
        return id_ > 0;
    }

    // SIGTERM, then SIGKILL when it has not ended within five seconds.
    void stop() {
        if (id_ <= 0) return;
        ::kill(id_, SIGTERM);
        const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(5);
        while (running() && clock_type::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (id_ > 0) {
            ::kill(id_, SIGKILL);
            int status = 0;
            ::waitpid(id_, &status, 0);
            id_ = 0;
        }
    }

private:
    pid_t id_ = 0;
};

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

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

// The process's resident memory in bytes; -1 when it cannot be read.
double resident_bytes(pid_t process) {
    std::istringstream statm(file_text("/proc/" + std::to_string(process) + "/statm"));
    long size = 0, resident = -1;
    if (!(statm >> size >> resident)) return -1;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Waits until the process has used less than 5% of a CPU over 50 ms (at most 10 s), so that
// what it still does for the last step (closing connections) is not charged to the next.
void wait_until_quiet(pid_t process) {
    const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(10);
    double before = cpu_seconds(process);
    while (clock_type::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double now = cpu_seconds(process);
        if (now < 0 || now - before < 0.0025) return;
        before = now;
    }
}

// ---- Threads and CPUs ---------------------------------------------------------------------

// A thread of a process: its id, its name and the CPU it ran on last.
struct thread_place {
    pid_t id;
    std::string name;
    int cpu;
};

// The process's threads, the main thread (the loop thread of both servers) first.
std::vector<thread_place> threads_of(pid_t process) {
    std::vector<thread_place> threads;
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(process) + "/task";
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string stat = file_text(entry.path().string() + "/stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        // After the name: the state is field 3 and the last CPU field 39.
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        int cpu = -1;
        for (int number = 3; fields >> field; ++number)
            if (number == 39) {
                cpu = std::atoi(field.c_str());
                break;
            }
        threads.push_back({static_cast<pid_t>(std::atol(entry.path().filename().c_str())),
                           stat.substr(open + 1, close - open - 1), cpu});
    }
    std::sort(threads.begin(), threads.end(), [process](thread_place const& a, thread_place const& b) {
        return (a.id == process) != (b.id == process) ? a.id == process : a.id < b.id;
    });
    return threads;
}

// "main@3 thread@5 bio_close_file@1": each thread and its last CPU; threads named as the main
// thread are shown as "thread".
std::string thread_places(pid_t process) {
    std::string text;
    const std::vector<thread_place> threads = threads_of(process);
    for (thread_place const& t : threads) {
        if (!text.empty()) text += " ";
        text += (t.id == process                  ? "main"
                 : t.name == threads.front().name ? "thread"
                                                  : t.name) +
                "@" + std::to_string(t.cpu);
    }
    return text.empty() ? "(ended)" : text;
}

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

std::string cpu_list(std::vector<int> const& cpus) {
    std::string text;
    for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
    return text;
}

// Where a row's threads may run: the servers' loop (main) thread, their other threads, and each
// client loop. Empty lists: anywhere.
struct placement {
    std::string name;
    std::vector<int> loop;
    std::vector<int> others;
    std::vector<std::vector<int>> client_loops;

    bool pinned() const { return !loop.empty(); }
};

placement free_placement() {
    return {"free", {}, {}, {}};
}

// The loop thread alone on the last CPU; the servers' other threads and the client on the rest.
placement loop_on_own_cpu(std::vector<int> const& cpus) {
    placement p{"loop own CPU", {cpus.back()}, std::vector<int>(cpus.begin(), cpus.end() - 1), {}};
    p.client_loops.assign(client_loops, p.others);
    return p;
}

// The loop thread and the first client loop on the first CPU; everything else on the rest.
placement loop_sharing_client_cpu(std::vector<int> const& cpus) {
    placement p{"loop shares client CPU", {cpus.front()}, std::vector<int>(cpus.begin() + 1, cpus.end()), {}};
    p.client_loops.assign(client_loops, p.others);
    p.client_loops[0] = p.loop;
    return p;
}

// Pins every thread of the server as the placement says (threads made since the last call
// included); an empty text, or why it could not.
std::string pin_server(pid_t process, placement const& where) {
    if (!where.pinned()) return std::string();
    for (thread_place const& t : threads_of(process)) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : t.id == process ? where.loop : where.others) CPU_SET(cpu, &set);
        if (::sched_setaffinity(t.id, sizeof set, &set) != 0 && errno != ESRCH)
            return "sched_setaffinity of thread " + std::to_string(t.id) + ": " + std::strerror(errno);
    }
    return std::string();
}

// ---- The servers ----------------------------------------------------------------------------

// What every server of the run needs: the scratch folder, the programs and redis's client bound.
struct run_context {
    settings chosen;
    std::string scratch;
    std::string demo_path;
    std::string redis_path;   // empty when redis-server is not installed
    std::string strace_path;  // empty when strace is not installed
    int redis_clients = 10000;
    int started = 0;  // servers started so far, for their output files
};

// A fresh tickertalk_demo with the ticker "bench", and a fresh redis-server beside it when one
// is installed and wanted: each row starts from servers that have served nobody.
struct server_pair {
    std::unique_ptr<child_program> demo;
    int demo_port = 0;
    std::unique_ptr<child_program> redis;
    int redis_port = 0;

    pid_t demo_process() const { return demo->process(); }
    pid_t redis_process() const { return redis ? redis->process() : 0; }
};

// The ticker "bench" with one group of three elements, made through tickertalk.
void make_bench_ticker(int port) {
    request_reply_connection setup(port);
    std::string elements;
    for (const char* key : {"a", "b", "c"})
        elements += std::string("<element key=\"") + key +
                    "\"><design>quote</design><value label=\"name\" "
                    "attribute=\"text\">" +
                    key + "</value><log_msg>" + key + " moved</log_msg></element>";
    const std::string group = "<group name=\"quotes\">" + elements + "</group>";
    const std::string reply =
        setup.ask("1 on_ticker bench AddGroupAfterCurrent " + soul::plaintalk_counted(group) + "\r\n");
    if (reply != "1 ok {23}Created ticker: 'bench' ok\r\n")
        throw std::runtime_error("the ticker could not be made: " + reply);
}

server_pair start_servers(run_context& run, bool with_redis) {
    server_pair servers;
    const std::string number = std::to_string(++run.started);
    // The service's parts in their own process, logging failures only.
    servers.demo_port = free_port();
    const std::string demo_log = run.scratch + "/demo-" + number + ".log";
    servers.demo.reset(
        new child_program({run.demo_path, "--port", std::to_string(servers.demo_port), "--log-level", "10"}, demo_log));
    if (!wait_until_answering(servers.demo_port, "0 ListTickers\r\n", "0 ok\r\n", *servers.demo))
        throw std::runtime_error("tickertalk_demo did not start: " + file_text(demo_log));
    make_bench_ticker(servers.demo_port);
    if (!with_redis || run.redis_path.empty()) return servers;
    // No persistence, loopback only, room for the most connections the run opens.
    servers.redis_port = free_port();
    const std::string redis_log = run.scratch + "/redis-" + number + ".log";
    servers.redis.reset(
        new child_program({run.redis_path, "--port", std::to_string(servers.redis_port), "--bind", "127.0.0.1",
                           "--save", "", "--appendonly", "no", "--dir", run.scratch, "--maxclients",
                           std::to_string(run.redis_clients), "--loglevel", "warning", "--daemonize", "no"},
                          redis_log));
    if (!wait_until_answering(servers.redis_port, redis_request, "+PONG\r\n", *servers.redis))
        throw std::runtime_error("redis-server did not start: " + file_text(redis_log));
    return servers;
}

// ---- Request and reply rows -----------------------------------------------------------------

// What one server did in one row: per slice its rate, p99 latency, CPU time per command and the
// busiest client loop's share of a CPU; once its memory per connection and its threads' places.
struct server_figures {
    std::vector<double> per_second;
    std::vector<double> p99;
    std::vector<double> cpu_per_command;  // microseconds
    std::vector<double> client_busy;      // the busiest client loop, share of one CPU
    double rss_per_connection = -1;       // bytes
    int warm_up_slices = 0;
    bool settled = false;
    std::string threads;      // the server's threads and their last CPUs
    std::string client_cpus;  // the client loops' last CPUs
    std::string failure;

    // One slice of the load against the server's process: its figures, and the server's CPU
    // time over the slice shared among every command answered in it.
    void measure(request_reply_load& load, pid_t server, std::chrono::milliseconds length) {
        const double cpu_before = cpu_seconds(server);
        const request_reply_figures figures = load.run_for(length);
        const double cpu_after = cpu_seconds(server);
        per_second.push_back(figures.per_second());
        p99.push_back(figures.latency_quantile(0.99));
        if (cpu_before >= 0 && cpu_after >= cpu_before && figures.answered > 0)
            cpu_per_command.push_back((cpu_after - cpu_before) * 1e6 / static_cast<double>(figures.answered));
        client_busy.push_back(
            figures.loop_busy.empty() ? 0 : *std::max_element(figures.loop_busy.begin(), figures.loop_busy.end()));
        client_cpus.clear();
        for (int cpu : figures.loop_cpus) client_cpus += (client_cpus.empty() ? "@" : " @") + std::to_string(cpu);
        if (failure.empty()) failure = figures.failure;
    }
};

// Slices until the rates of two successive ones agree within 10% (or the limit is reached).
void warm_up(request_reply_load& load, pid_t server, placement const& where, settings const& chosen,
             server_figures& figures) {
    double previous = -1;
    for (int n = 1; n <= chosen.warm_up_limit; ++n) {
        const std::string pinning = pin_server(server, where);
        if (!pinning.empty()) throw std::runtime_error(pinning);
        const request_reply_figures slice = load.run_for(chosen.warm_up_slice);
        if (!slice.failure.empty()) throw std::runtime_error(slice.failure);
        const double rate = slice.per_second();
        figures.warm_up_slices = n;
        if (previous > 0 && std::fabs(rate - previous) <= 0.1 * std::max(rate, previous)) {
            figures.settled = true;
            return;
        }
        previous = rate;
    }
}

struct row_figures {
    int connections;
    std::string placement_name;
    server_figures ours, theirs;
    bool with_redis = false;
};

// The load of one server in a row; none (and the reason in the figures) when its connections
// could not be opened or the server stopped answering them.
std::unique_ptr<request_reply_load> open_load(int port, char const* request, int connections, placement const& where,
                                              server_figures& figures) {
    try {
        std::unique_ptr<request_reply_load> load(
            new request_reply_load(port, request, connections, connections == 1 ? 1 : client_loops));
        if (where.pinned()) load->pin_loops(where.client_loops);
        return load;
    } catch (std::exception const& failure) {
        figures.failure = failure.what();
        return nullptr;
    }
}

row_figures measure_row(run_context& run, int connections, placement const& where) {
    settings const& chosen = run.chosen;
    row_figures row;
    row.connections = connections;
    row.placement_name = where.name;
    server_pair servers = start_servers(run, true);
    row.with_redis = servers.redis != nullptr;
    const pid_t processes[2] = {servers.demo_process(), servers.redis_process()};
    server_figures* figures[2] = {&row.ours, &row.theirs};
    double before[2] = {resident_bytes(processes[0]), row.with_redis ? resident_bytes(processes[1]) : -1};
    std::unique_ptr<request_reply_load> loads[2];
    loads[0] = open_load(servers.demo_port, tickertalk_request, connections, where, row.ours);
    if (row.with_redis) loads[1] = open_load(servers.redis_port, redis_request, connections, where, row.theirs);
    for (int side = 0; side < 2; ++side) {
        if (!loads[side]) continue;
        try {
            warm_up(*loads[side], processes[side], where, chosen, *figures[side]);
        } catch (std::exception const& failure) {
            figures[side]->failure = failure.what();
            loads[side].reset();
        }
    }
    // Alternating slices, each server first in every other pair; a server that stopped answering
    // is measured no more.
    for (int n = 0; n < chosen.repetitions; ++n) {
        for (int turn = 0; turn < 2; ++turn) {
            const int side = n % 2 == 0 ? turn : 1 - turn;
            if (!loads[side] || !figures[side]->failure.empty()) continue;
            const std::string pinning = pin_server(processes[side], where);
            if (!pinning.empty()) throw std::runtime_error(pinning);
            figures[side]->measure(*loads[side], processes[side], chosen.slice);
        }
    }
    // Memory with the connections open, over the memory before they were.
    for (int side = 0; side < 2; ++side) {
        if (side == 1 && !row.with_redis) continue;
        const double after = resident_bytes(processes[side]);
        if (loads[side] && before[side] >= 0 && after >= 0)
            figures[side]->rss_per_connection = (after - before[side]) / connections;
        figures[side]->threads = thread_places(processes[side]);
    }
    return row;
}

std::string kilobytes(double bytes) {
    if (bytes < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024);
    return text;
}

std::string percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", share * 100);
    return text;
}

void print_row(row_figures const& row) {
    const auto line = [&row](char const* server, server_figures const& f) {
        std::printf("%11d  %-22s %-10s %-24s %-22s %-19s %-9s %-6s %2d%s%s\n", row.connections,
                    row.placement_name.c_str(), server, spread(f.per_second, "%.0f").c_str(),
                    spread(f.p99, "%.0f").c_str(), spread(f.cpu_per_command, "%.1f").c_str(),
                    kilobytes(f.rss_per_connection).c_str(), percent(median(f.client_busy)).c_str(), f.warm_up_slices,
                    f.settled ? "" : " (rate still moving)",
                    f.failure.empty() ? "" : ("  (stopped: " + f.failure + ")").c_str());
    };
    line("tickertalk", row.ours);
    if (row.with_redis) line("redis", row.theirs);
    std::printf("%13s threads: tickertalk %s; its client loops %s\n", "", row.ours.threads.c_str(),
                row.ours.client_cpus.c_str());
    if (row.with_redis)
        std::printf("%13s threads: redis %s; its client loops %s\n", "", row.theirs.threads.c_str(),
                    row.theirs.client_cpus.c_str());
    std::fflush(stdout);
}

// ---- Accepting and holding connections ------------------------------------------------------

// Per server: the seconds to open each count of connections (every repetition), and how the
// idle connections fared.
struct connection_figures {
    std::vector<std::vector<double>> accept_seconds;  // per count, per repetition
    std::string accept_note;
    std::vector<double> burst_seconds;         // the largest count in one burst, per repetition
    std::vector<double> calls_per_connection;  // system calls, per repetition
    std::string calls_note;
    int idle_opened = 0;
    long idle_held = 0;
    double idle_seconds = 0;
    double idle_rss_per_connection = -1;
    std::string idle_note;
};

// Opens `count` connections (each answered once), checks that the server still holds them all
// and closes them again; the seconds the opening took.
double time_to_accept(int port, char const* request, int count, pid_t server, std::string& note,
                      int window = opening_window) {
    double seconds;
    {
        connection_group group(port, request);
        seconds = group.open(count, window);
        const std::size_t opened = group.size();
        const long held = group.ask_all();
        if (held != count && note.empty())
            note = std::to_string(opened) + " of " + std::to_string(count) + " opened, " + std::to_string(held) +
                   " still held (" + group.failure() + ")";
    }
    wait_until_quiet(server);
    return seconds;
}

// Opens the idle connections, lets the server settle, takes its memory and asks each connection
// once more: how many it still holds. The memory is shared among those: a connection the server
// closed meanwhile holds none.
void hold_idle(int port, char const* request, int count, pid_t server, connection_figures& figures) {
    const double before = resident_bytes(server);
    connection_group group(port, request);
    figures.idle_seconds = group.open(count, opening_window);
    figures.idle_opened = static_cast<int>(group.size());
    wait_until_quiet(server);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double after = resident_bytes(server);
    figures.idle_held = group.ask_all();
    if (before >= 0 && after >= 0 && figures.idle_held > 0)
        figures.idle_rss_per_connection = (after - before) / static_cast<double>(figures.idle_held);
    figures.idle_note = group.failure();
}

// The "total" calls of a strace -c summary; -1 when there is none.
double traced_total(std::string const& summary) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // "100.00 0.549186 31 17303 2000 total", the errors column empty when there were none.
        if (words.size() >= 5 && words.back() == "total") return std::atof(words[3].c_str());
    }
    return -1;
}

// The system calls the server makes, in all its threads, per connection that connects, asks
// once and closes, `count` of them one after another while strace -f -c is attached to it; -1
// (and the reason in `note`) when strace could not trace it.
double system_calls_per_connection(run_context& run, int port, char const* request, pid_t server, std::string& note) {
    const std::string number = std::to_string(++run.started);
    const std::string summary_path = run.scratch + "/strace-" + number + ".txt";
    const std::string output_path = run.scratch + "/strace-" + number + ".log";
    child_program tracer({run.strace_path, "-f", "-c", "-o", summary_path, "-p", std::to_string(server)}, output_path);
    // strace says on its output when it has attached to each thread.
    const clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(10);
    while (file_text(output_path).find("attached") == std::string::npos && tracer.running() &&
           clock_type::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int n = 0; n < run.chosen.traced_connections; ++n) {
        request_reply_connection connection(port);
        connection.ask(request);
    }
    wait_until_quiet(server);
    tracer.stop();
    const double total = traced_total(file_text(summary_path));
    if (total < 0 && note.empty()) note = "strace gave no summary: " + file_text(output_path);
    return total < 0 ? -1 : total / run.chosen.traced_connections;
}

void measure_connections(run_context& run, connection_figures& ours, connection_figures& theirs, bool& with_redis) {
    settings const& chosen = run.chosen;
    ours.accept_seconds.assign(chosen.accept_counts.size(), {});
    theirs.accept_seconds.assign(chosen.accept_counts.size(), {});
    for (std::size_t c = 0; c < chosen.accept_counts.size(); ++c) {
        server_pair servers = start_servers(run, true);
        with_redis = servers.redis != nullptr;
        for (int n = 0; n < chosen.accept_repetitions; ++n)
            for (int turn = 0; turn < 2; ++turn) {
                const bool tickertalk_turn = (turn == 0) == (n % 2 == 0);
                if (tickertalk_turn)
                    ours.accept_seconds[c].push_back(time_to_accept(servers.demo_port, tickertalk_request,
                                                                    chosen.accept_counts[c], servers.demo_process(),
                                                                    ours.accept_note));
                else if (with_redis)
                    theirs.accept_seconds[c].push_back(time_to_accept(servers.redis_port, redis_request,
                                                                      chosen.accept_counts[c], servers.redis_process(),
                                                                      theirs.accept_note));
            }
    }
    // The largest count in one burst: every connection connects without waiting for the replies
    // of those before it, so the server's backlog overflows unless it accepts as fast.
    if (!chosen.accept_counts.empty()) {
        server_pair servers = start_servers(run, true);
        const int count = chosen.accept_counts.back();
        for (int n = 0; n < chosen.accept_repetitions; ++n)
            for (int turn = 0; turn < 2; ++turn) {
                const bool tickertalk_turn = (turn == 0) == (n % 2 == 0);
                if (tickertalk_turn)
                    ours.burst_seconds.push_back(time_to_accept(servers.demo_port, tickertalk_request, count,
                                                                servers.demo_process(), ours.accept_note, count));
                else if (servers.redis)
                    theirs.burst_seconds.push_back(time_to_accept(servers.redis_port, redis_request, count,
                                                                  servers.redis_process(), theirs.accept_note, count));
            }
    }
    // The system calls per connection asked once, taking turns, on fresh servers.
    if (!run.strace_path.empty()) {
        server_pair servers = start_servers(run, true);
        for (int n = 0; n < chosen.accept_repetitions; ++n)
            for (int turn = 0; turn < 2; ++turn) {
                const bool tickertalk_turn = (turn == 0) == (n % 2 == 0);
                const double calls =
                    tickertalk_turn ? system_calls_per_connection(run, servers.demo_port, tickertalk_request,
                                                                  servers.demo_process(), ours.calls_note)
                    : servers.redis ? system_calls_per_connection(run, servers.redis_port, redis_request,
                                                                  servers.redis_process(), theirs.calls_note)
                                    : -1;
                if (calls >= 0) (tickertalk_turn ? ours : theirs).calls_per_connection.push_back(calls);
            }
    }
    // Fresh servers for the idle connections, one after the other (the client's descriptors
    // hold one server's connections at a time).
    server_pair servers = start_servers(run, true);
    hold_idle(servers.demo_port, tickertalk_request, chosen.idle_connections, servers.demo_process(), ours);
    if (servers.redis)
        hold_idle(servers.redis_port, redis_request, chosen.idle_connections, servers.redis_process(), theirs);
}

void print_connections(settings const& chosen, connection_figures const& ours, connection_figures const& theirs,
                       bool with_redis) {
    std::printf(
        "\nAccepting connections: each connection sends one request and counts once its reply is in, at most %d\n"
        "waiting at once; seconds from the first connect to the last reply, %d times, taking turns;\n"
        "min / median / max. Linear time: the larger count takes its multiple of the smaller's time.\n",
        opening_window, chosen.accept_repetitions);
    const auto accept_line = [&](char const* server, connection_figures const& f) {
        for (std::size_t c = 0; c < chosen.accept_counts.size(); ++c)
            std::printf("%-10s %6d connections  %-28s\n", server, chosen.accept_counts[c],
                        spread(f.accept_seconds[c], "%.3f").c_str());
        const double first = median(f.accept_seconds.front());
        const double last = median(f.accept_seconds.back());
        std::printf("%-10s %d / %d connections, median time: %.1f (count ratio %.1f)%s\n", server,
                    chosen.accept_counts.back(), chosen.accept_counts.front(), first > 0 ? last / first : 0.0,
                    static_cast<double>(chosen.accept_counts.back()) / chosen.accept_counts.front(),
                    f.accept_note.empty() ? "" : ("  (" + f.accept_note + ")").c_str());
        std::printf("%-10s %6d connections in one burst  %-28s\n", server, chosen.accept_counts.back(),
                    spread(f.burst_seconds, "%.3f").c_str());
    };
    accept_line("tickertalk", ours);
    if (with_redis) accept_line("redis", theirs);
    std::printf(
        "\nSystem calls per connection that connects, asks once and closes: strace -f -c attached to the\n"
        "server, all its threads, while %d such connections come one after another; %d times, taking\n"
        "turns; min / median / max.\n",
        chosen.traced_connections, chosen.accept_repetitions);
    const auto calls_line = [&](char const* server, connection_figures const& f) {
        std::printf("%-10s %-28s%s\n", server, spread(f.calls_per_connection, "%.1f").c_str(),
                    f.calls_note.empty() ? "" : ("  (" + f.calls_note + ")").c_str());
    };
    if (ours.calls_per_connection.empty() && ours.calls_note.empty()) {
        std::printf("strace is not installed (apt-get install strace): no figures.\n");
    } else {
        calls_line("tickertalk", ours);
        if (with_redis) calls_line("redis", theirs);
    }
    std::printf(
        "\nIdle connections: %d opened (each answered once), left idle, then each asked once more;\n"
        "resident memory with them open over the memory before, per connection still held.\n",
        chosen.idle_connections);
    const auto idle_line = [&](char const* server, connection_figures const& f) {
        std::printf("%-10s opened %d in %.2f s, held %ld after idling, RSS per connection %s%s\n", server,
                    f.idle_opened, f.idle_seconds, f.idle_held, kilobytes(f.idle_rss_per_connection).c_str(),
                    f.idle_note.empty() ? "" : ("  (" + f.idle_note + ")").c_str());
    };
    idle_line("tickertalk", ours);
    if (with_redis) idle_line("redis", theirs);
    std::fflush(stdout);
}

// ---- The renderer's road ------------------------------------------------------------------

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

signal_figures renderer_round_trips(std::string const& ticker, settings const& chosen) {
    named_event event(element_event_name(ticker));
    named_mapping slot(element_slot_name(ticker), channel_size);
    signal_figures figures;
    std::string previous_text;
    for (int n = 0; n < chosen.warm_up_round_trips + chosen.signal_round_trips; ++n) {
        pause_between_round_trips();
        const clock_type::time_point signalled = clock_type::now();
        if (!SetEvent(event.handle())) throw std::runtime_error("SetEvent failed");
        // The service resets the event once the record is in the slot.
        const clock_type::time_point deadline = signalled + std::chrono::seconds(10);
        spin_until([&] {
            if (clock_type::now() > deadline) throw std::runtime_error("the service did not answer the renderer");
            return WaitForSingleObject(event.handle(), 0) == WAIT_TIMEOUT;
        });
        const clock_type::time_point written = clock_type::now();
        // The carousel hands out its three elements in turn: each record is a new one. An old
        // one means the event was found reset without the service having served the signal.
        element_record_reader reader(slot.view(), slot.size());
        std::string design, label, attribute, text;
        if (!reader.has_element()) throw std::runtime_error("the service wrote an empty record");
        reader.read_header(design);
        reader.read_value(label, attribute, text);
        const bool fresh = text != previous_text;
        previous_text = text;
        if (n < chosen.warm_up_round_trips) continue;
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
std::vector<double> fifo_round_trips(std::string const& folder, int round, settings const& chosen) {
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
    for (int n = 0; n < chosen.warm_up_round_trips + chosen.signal_round_trips && failure.empty(); ++n) {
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
        if (n >= chosen.warm_up_round_trips)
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

// The renderer's signal, idle and beside busy connections, and the FIFO ping-pong, idle and
// beside the same load: p99 in microseconds per repetition.
struct renderer_figures {
    std::vector<double> idle, busy, fifo, fifo_busy, busy_rates;
    int lost = 0;
    std::string busy_failure;
};

renderer_figures measure_renderer(run_context& run) {
    settings const& chosen = run.chosen;
    server_pair servers = start_servers(run, false);
    renderer_figures f;
    request_reply_load load(servers.demo_port, tickertalk_request, chosen.busy_connections, client_loops);
    for (int n = 0; n < chosen.repetitions; ++n) {
        const signal_figures quiet = renderer_round_trips("bench", chosen);
        load.start();
        const signal_figures loaded = renderer_round_trips("bench", chosen);
        const request_reply_figures served = load.finish();
        f.fifo.push_back(quantile(fifo_round_trips(run.scratch, 2 * n, chosen), 0.99));
        // The same FIFO ping-pong while the connections' load runs: what the machine's
        // contention alone costs a process woken from its sleep.
        load.start();
        f.fifo_busy.push_back(quantile(fifo_round_trips(run.scratch, 2 * n + 1, chosen), 0.99));
        load.finish();
        f.idle.push_back(quantile(quiet.latencies, 0.99));
        f.busy.push_back(quantile(loaded.latencies, 0.99));
        f.busy_rates.push_back(served.per_second());
        f.lost += quiet.lost + loaded.lost;
        if (f.busy_failure.empty()) f.busy_failure = served.failure;
    }
    return f;
}

void print_renderer(settings const& chosen, renderer_figures const& f) {
    std::printf(
        "\nRenderer's signal to record written (SetEvent until the service has reset the event), idle and\n"
        "while %d tickertalk connections are busy, beside one byte there and back through two FIFOs\n"
        "between two processes, idle and under the same load; %d round trips each, 200 us apart,\n"
        "%d times, taking turns; p99 in microseconds; min / median / max.\n",
        chosen.busy_connections, chosen.signal_round_trips, chosen.repetitions);
    std::printf("%-34s %s\n", "renderer signal, idle", spread(f.idle, "%.1f").c_str());
    std::printf("%-34s %s  (tickertalk commands per second meanwhile: %s)%s\n", "renderer signal, connections busy",
                spread(f.busy, "%.1f").c_str(), spread(f.busy_rates, "%.0f").c_str(),
                f.busy_failure.empty() ? "" : ("  (load stopped: " + f.busy_failure + ")").c_str());
    std::printf("%-34s %s\n", "FIFO ping-pong", spread(f.fifo, "%.1f").c_str());
    std::printf("%-34s %s\n", "FIFO ping-pong, connections busy", spread(f.fifo_busy, "%.1f").c_str());
    if (f.lost != 0)
        std::printf("%d signals found the event reset with the old record still in the slot (not counted).\n", f.lost);
    std::fflush(stdout);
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

// Raises the limit of open files to the hard limit (the servers started later inherit it) and
// drops what still does not fit, saying so: the client holds both servers' connections of a row
// at once, a server at most the idle connections.
void fit_descriptors(settings& chosen) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::getrlimit(RLIMIT_NOFILE, &files);
    }
    const long limit = files.rlim_cur == RLIM_INFINITY ? 1L << 30 : static_cast<long>(files.rlim_cur);
    const long spare = 64;  // the programs' own descriptors
    std::string dropped;
    std::vector<int> rows;
    for (int count : chosen.connection_counts)
        if (2L * count + spare <= limit)
            rows.push_back(count);
        else
            dropped += " the row of " + std::to_string(count) + " connections;";
    chosen.connection_counts = rows;
    std::vector<int> accepts;
    for (int count : chosen.accept_counts)
        if (count + spare <= limit)
            accepts.push_back(count);
        else
            dropped += " accepting " + std::to_string(count) + ";";
    chosen.accept_counts = accepts;
    if (chosen.idle_connections + spare > limit) {
        chosen.idle_connections = static_cast<int>(std::max(1L, limit - spare));
        dropped += " idle connections cut to " + std::to_string(chosen.idle_connections) + ";";
    }
    if (!dropped.empty())
        std::printf("The limit of open files is %ld (hard limit; raise it with ulimit -Hn as root): dropped%s\n", limit,
                    dropped.c_str());
}

void print_ratios(std::vector<row_figures> const& rows, settings const& chosen, connection_figures const& ours,
                  connection_figures const& theirs, renderer_figures const& renderer) {
    std::printf(
        "\nRatios tickertalk / redis, min / median / max over the pairs of alternating slices (rate: above 1\n"
        "is faster; p99, CPU per command, memory and time: below 1 is better):\n");
    std::printf("%11s  %-22s %-20s %-20s %-20s %s\n", "connections", "placement", "per second", "p99",
                "CPU per command", "RSS per connection");
    for (row_figures const& row : rows) {
        if (!row.with_redis) continue;
        const double rss = row.ours.rss_per_connection >= 0 && row.theirs.rss_per_connection > 0
                               ? row.ours.rss_per_connection / row.theirs.rss_per_connection
                               : -1;
        char rss_text[16] = "-";
        if (rss >= 0) std::snprintf(rss_text, sizeof rss_text, "%.2f", rss);
        std::printf("%11d  %-22s %-20s %-20s %-20s %s\n", row.connections, row.placement_name.c_str(),
                    spread(ratios(row.ours.per_second, row.theirs.per_second), "%.2f").c_str(),
                    spread(ratios(row.ours.p99, row.theirs.p99), "%.2f").c_str(),
                    spread(ratios(row.ours.cpu_per_command, row.theirs.cpu_per_command), "%.2f").c_str(), rss_text);
    }
    if (!theirs.accept_seconds.empty()) {
        for (std::size_t c = 0; c < chosen.accept_counts.size(); ++c)
            std::printf("accepting %d connections, time: %s\n", chosen.accept_counts[c],
                        spread(ratios(ours.accept_seconds[c], theirs.accept_seconds[c]), "%.2f").c_str());
        if (ours.idle_rss_per_connection >= 0 && theirs.idle_rss_per_connection > 0)
            std::printf("%d idle connections, RSS per connection: %.2f (one measurement)\n", chosen.idle_connections,
                        ours.idle_rss_per_connection / theirs.idle_rss_per_connection);
        if (!theirs.burst_seconds.empty())
            std::printf("accepting %d connections in one burst, time: %s\n", chosen.accept_counts.back(),
                        spread(ratios(ours.burst_seconds, theirs.burst_seconds), "%.2f").c_str());
        if (!theirs.calls_per_connection.empty())
            std::printf("system calls per connection asked once: %s\n",
                        spread(ratios(ours.calls_per_connection, theirs.calls_per_connection), "%.2f").c_str());
    }
    std::printf("renderer signal p99 / FIFO ping-pong p99, idle: %s\n",
                spread(ratios(renderer.idle, renderer.fifo), "%.2f").c_str());
    std::printf("renderer signal p99 busy / FIFO ping-pong p99 idle: %s\n",
                spread(ratios(renderer.busy, renderer.fifo), "%.2f").c_str());
    std::printf("renderer signal p99 busy / FIFO ping-pong p99 busy: %s\n",
                spread(ratios(renderer.busy, renderer.fifo_busy), "%.2f").c_str());
}

// One goal: its name, the ratios measured (tickertalk / redis) and its bound on the median, and,
// when it has one, on the minimum; a rate must reach its bound, a cost stay at or below it.
void print_goal(char const* name, std::vector<double> const& measured, bool rate, double median_bound,
                double minimum_bound = -1) {
    if (measured.empty()) {
        std::printf("%-62s %-20s not measured\n", name, "-");
        return;
    }
    std::vector<double> sorted = measured;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted[sorted.size() / 2];
    bool met = rate ? middle >= median_bound : middle <= median_bound;
    std::string bound = std::string(rate ? "median >= " : "median <= ") + std::to_string(median_bound).substr(0, 4);
    if (minimum_bound >= 0) {
        met = met && sorted.front() >= minimum_bound;
        bound += ", min >= " + std::to_string(minimum_bound).substr(0, 4);
    }
    std::printf("%-62s %-20s %-30s %s\n", name, spread(measured, "%.2f").c_str(), bound.c_str(),
                met ? "met" : "NOT MET");
}

void print_goals(std::vector<row_figures> const& rows, settings const& chosen, connection_figures const& ours,
                 connection_figures const& theirs) {
    std::printf(
        "\nGoals, ratios tickertalk / redis side by side in this run (min / median / max over the pairs of\n"
        "alternating slices or repetitions):\n");
    for (row_figures const& row : rows) {
        if (!row.with_redis || (row.connections != 1 && row.connections != chosen.placement_connections)) continue;
        const std::string name =
            "commands per second, " + std::to_string(row.connections) + " connection(s), " + row.placement_name;
        print_goal(name.c_str(), ratios(row.ours.per_second, row.theirs.per_second), true, 1.0, 0.9);
    }
    for (row_figures const& row : rows) {
        if (!row.with_redis || (row.connections != 1 && row.connections != chosen.placement_connections)) continue;
        const std::string name =
            "CPU per command, " + std::to_string(row.connections) + " connection(s), " + row.placement_name;
        print_goal(name.c_str(), ratios(row.ours.cpu_per_command, row.theirs.cpu_per_command), false, 1.0);
    }
    std::vector<double> idle;
    if (ours.idle_rss_per_connection >= 0 && theirs.idle_rss_per_connection > 0)
        idle.push_back(ours.idle_rss_per_connection / theirs.idle_rss_per_connection);
    print_goal("memory per idle connection", idle, false, 1.0);
    print_goal("system calls per connection asked once", ratios(ours.calls_per_connection, theirs.calls_per_connection),
               false, 1.5);
    if (!theirs.accept_seconds.empty() && !chosen.accept_counts.empty()) {
        const std::string name = "time to accept " + std::to_string(chosen.accept_counts.back()) + " connections";
        print_goal(name.c_str(), ratios(ours.accept_seconds.back(), theirs.accept_seconds.back()), false, 1.0);
        const std::string burst = name + " in one burst";
        print_goal(burst.c_str(), ratios(ours.burst_seconds, theirs.burst_seconds), false, 1.0);
    }
}

int run(std::string const& demo_path, bool quick) {
    run_context run;
    if (quick) run.chosen.make_quick();
    settings& chosen = run.chosen;
    scratch_folder scratch;
    run.scratch = scratch.path;
    run.demo_path = demo_path;
    ::setenv("PAL_OBJECT_DIR", (scratch.path + "/objects").c_str(), 1);
    fit_descriptors(chosen);
    int most = chosen.idle_connections;
    for (int count : chosen.connection_counts) most = std::max(most, count);
    for (int count : chosen.accept_counts) most = std::max(most, count);
    run.redis_clients = most + 64;
    run.redis_path = find_in_path("redis-server");
    run.strace_path = find_in_path("strace");
    if (run.redis_path.empty())
        std::printf("redis-server is not installed (apt-get install redis-server): tickertalk figures alone.\n");

    std::printf(
        "Request and reply over loopback, one request in flight per connection; fresh servers per row,\n"
        "each warmed up in slices of %d ms until two successive rates agree within 10%% (at most %d);\n"
        "then %d slices of %d ms each%s; an epoll client of %d loops; min / median / max.\n"
        "p99: reply latency in microseconds. CPU: the server process's user and system time over a slice,\n"
        "all its threads, per command answered in the slice, in microseconds. RSS: the server's resident\n"
        "memory with the connections open over that before, per connection. Client: the median over the\n"
        "slices of the busiest client loop's CPU time over its running time (near 100%%: the client, not\n"
        "the server, sets the pace). Threads: each thread of the servers and of the client, @ the CPU it\n"
        "ran on last.\n",
        static_cast<int>(chosen.warm_up_slice.count()), chosen.warm_up_limit, chosen.repetitions,
        static_cast<int>(chosen.slice.count()), run.redis_path.empty() ? "" : ", tickertalk and redis taking turns",
        client_loops);
    std::printf("tickertalk: \"%s\" to tickertalk_demo%s\n", "on_ticker bench GetGroups",
                run.redis_path.empty() ? "" : "; redis: PING to a redis-server of this run");
    std::printf("%11s  %-22s %-10s %-24s %-22s %-19s %-9s %-6s %s\n", "connections", "placement", "server",
                "per second", "p99", "CPU per command", "RSS/conn", "client", "warm-up slices");
    const std::vector<int> cpus = allowed_cpus();
    std::vector<row_figures> rows;
    for (int count : chosen.connection_counts) {
        rows.push_back(measure_row(run, count, free_placement()));
        print_row(rows.back());
    }
    if (cpus.size() >= 2) {
        for (placement const& where : {loop_on_own_cpu(cpus), loop_sharing_client_cpu(cpus)}) {
            rows.push_back(measure_row(run, chosen.placement_connections, where));
            std::printf(
                "%13s pinned: servers' loop thread on CPU %s, their other threads on %s, client loops on %s\n", "",
                cpu_list(where.loop).c_str(), cpu_list(where.others).c_str(),
                where.client_loops[0] == where.loop
                    ? ("loop 0 on " + cpu_list(where.loop) + ", the others on " + cpu_list(where.others)).c_str()
                    : cpu_list(where.others).c_str());
            print_row(rows.back());
        }
    } else {
        std::printf("Only %zu CPU may be used: no pinned rows.\n", cpus.size());
    }

    connection_figures ours, theirs;
    bool with_redis = false;
    measure_connections(run, ours, theirs, with_redis);
    print_connections(chosen, ours, theirs, with_redis);
    if (!with_redis) theirs.accept_seconds.clear();

    const renderer_figures renderer = measure_renderer(run);
    print_renderer(chosen, renderer);
    print_ratios(rows, chosen, ours, theirs, renderer);
    if (with_redis) print_goals(rows, chosen, ours, theirs);
    return 0;
}

}  // namespace

const char usage_text[] =
    "Usage: tickertalk_benchmark [--quick] [--demo PATH]\n"
    "Starts tickertalk_demo (by default the one of this build) and, when installed, a redis-server\n"
    "of its own, measures both, stops them and prints the figures (a few minutes).\n"
    "\n"
    "  --demo PATH   the tickertalk_demo program to measure\n"
    "  --quick       a smoke run of a few seconds with short slices and small counts\n"
    "  --help        show this text\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "tickertalk_benchmark", usage_text, {"--demo", "--quick"});
    if (answered >= 0) return answered;
    std::string demo_path = TICKERTALK_DEMO;
    bool quick = false;
    bool wrong = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick")
            quick = true;
        else if (argument == "--demo" && i + 1 < argc)
            demo_path = argv[++i];
        else
            wrong = true;
    }
    if (wrong) {
        std::cerr << usage_text;
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        return run(demo_path, quick);
    } catch (std::exception const& failure) {
        std::cerr << "tickertalk_benchmark: " << failure.what() << "\n";
        return 1;
    }
}
