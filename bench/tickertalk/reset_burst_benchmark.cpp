// A burst of tickertalk clients that reset, against tickertalk_demo in its own process: 800
// clients, 8 at a time, each sends 2,000 ListTickers in one write (about 1.9 KB of reply each),
// reads the first 100 bytes and resets, while a probe client asks once every 10 ms. Prints the
// server's resident memory before, at the peak and right after the burst, how long it takes to
// come back within 1.2 times its figure before, and the probe's longest wait.
//
// reset_burst_benchmark [--quick] [--demo PATH] [--clients N]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "free_port.hpp"
#include "soul/os/program_usage.hpp"
#include "support/reset_burst.hpp"

namespace {

// The demo in its own process, its objects in a folder of its own, its output dropped; stopped
// with SIGTERM when this ends.
class demo_process {
public:
    demo_process(std::string const& path, int port) {
        char folder[] = "/tmp/reset-burst-XXXXXX";
        if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no scratch folder");
        folder_ = folder;
        id_ = ::fork();
        if (id_ < 0) throw std::runtime_error("fork failed");
        if (id_ == 0) {
            ::setenv("PAL_OBJECT_DIR", folder_.c_str(), 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            const std::string number = std::to_string(port);
            ::execl(path.c_str(), path.c_str(), "--port", number.c_str(), "--log-level", "10",
                    static_cast<char*>(nullptr));
            std::perror("exec");
            ::_exit(127);
        }
    }
    ~demo_process() {
        ::kill(id_, SIGTERM);
        int status = 0;
        ::waitpid(id_, &status, 0);
        ::rmdir(folder_.c_str());
    }
    pid_t pid() const { return id_; }

private:
    pid_t id_ = -1;
    std::string folder_;
};

// Sends one request line and reads its reply line.
std::string ask(int fd, std::string const& request) {
    if (!reset_burst::send_all(fd, request)) throw std::runtime_error("the server closed the connection");
    std::string reply;
    char room[65536];
    std::size_t length = 0;
    while ((length = soul::plaintalk_line_length(reply)) == 0) {
        const ssize_t n = ::recv(fd, room, sizeof room, 0);
        if (n <= 0) throw std::runtime_error("the server closed the connection");
        reply.append(room, static_cast<std::size_t>(n));
    }
    return reply.substr(0, length);
}

// Sixty tickers, so that the list of their names, the reply to ListTickers, is about 1.9 KB.
void make_tickers(int port) {
    int fd = -1;
    for (int tries = 0; tries < 500 && (fd = reset_burst::connect_to(port)) < 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fd < 0) throw std::runtime_error("tickertalk_demo did not start");
    for (int i = 0; i < 60; ++i) {
        const std::string number = std::to_string(1000 + i).substr(1);
        const std::string reply = ask(fd, "1 AddTicker ticker_with_a_rather_long_name_" + number + "\r\n");
        if (reply != "1 ok\r\n") throw std::runtime_error("a ticker could not be made: " + reply);
    }
    const std::string list = ask(fd, "2 ListTickers\r\n");
    std::cout << "ListTickers reply: " << list.size() << " bytes\n";
    ::close(fd);
}

}  // namespace

const char usage_text[] =
    "Usage: reset_burst_benchmark [--quick] [--demo PATH] [--clients N]\n"
    "Starts tickertalk_demo with 60 tickers and runs 800 clients, 8 at a time, each sending 2,000\n"
    "ListTickers in one write, reading 100 bytes and resetting, while a probe client asks every 10 ms.\n"
    "Prints the server's resident memory before, at the peak and right after the burst, how long it\n"
    "takes to be back within 1.2 times its figure before, and the probe's longest wait for a reply.\n"
    "\n"
    "  --quick      80 clients\n"
    "  --demo PATH  the tickertalk_demo to start (default: the one built beside this program)\n"
    "  --clients N  N clients\n"
    "  --help       show this text\n";

int main(int argc, char** argv) {
    const int answered =
        soul::answer_usage(argc, argv, "reset_burst_benchmark", usage_text, {"--quick", "--demo", "--clients"});
    if (answered >= 0) return answered;
    std::string demo_path = TICKERTALK_DEMO;
    int clients = 800;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick") {
            clients = 80;
        } else if (argument == "--demo" && i + 1 < argc) {
            demo_path = argv[++i];
        } else if (argument == "--clients" && i + 1 < argc) {
            clients = std::atoi(argv[++i]);
        } else {
            std::cerr << "reset_burst_benchmark: unexpected argument '" << argument << "'\n" << usage_text;
            return 2;
        }
    }
    try {
        const int port = free_port();
        demo_process demo(demo_path, port);
        make_tickers(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        reset_burst::settings chosen;
        chosen.port = port;
        chosen.server = demo.pid();
        chosen.request = "r ListTickers\r\n";
        chosen.requests_per_client = 2000;
        chosen.clients = clients;
        chosen.parallel = 8;
        chosen.probe_request = "p ListTickers\r\n";
        const reset_burst::figures burst = reset_burst::run(chosen);
        const long back_to = burst.resident_before + burst.resident_before / 5;
        const double returned =
            reset_burst::seconds_until_resident_at_most(demo.pid(), back_to, std::chrono::milliseconds(30000));
        std::printf("clients %d (%d done), 8 at a time, %d requests each: %.2f s\n", chosen.clients, burst.clients_done,
                    chosen.requests_per_client, burst.seconds);
        std::printf("resident KiB: before %ld, peak %ld, right after %ld, %ld now\n", burst.resident_before,
                    burst.resident_peak, burst.resident_after, reset_burst::resident_kib(demo.pid()));
        if (returned >= 0)
            std::printf("back within 1.2x the figure before (%ld KiB) %.2f s after the burst\n", back_to, returned);
        else
            std::printf("not back within 1.2x the figure before (%ld KiB) 30 s after the burst\n", back_to);
        std::printf("probe: %ld replies, longest wait %.1f ms\n", burst.probe_replies, burst.probe_worst_ms);
        if (!burst.failure.empty()) std::printf("failure: %s\n", burst.failure.c_str());
    } catch (std::exception const& failure) {
        std::cerr << "reset_burst_benchmark: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
