// The feed receiver under a flood: a receiver in a child process (its standard log stream into a
// file) takes datagrams from this process on 127.0.0.1:21190 at a fixed rate for a fixed time,
// and the child's resident memory and the log's size are printed every few seconds. Two floods:
// "keys" sends one new key per datagram (the store's growth), "bad" sends datagrams the receiver
// rejects (its log's growth). Bounded in time and count; sends to loopback only. Prints its
// figures; no test. Binds UDP port 21190: run it where nothing else holds the port. The log goes
// to a temporary folder, removed at the end.
//
//   feed_flood [keys|bad|both] [SECONDS] [DATAGRAMS_PER_SECOND]   (both, 30 and 20, 200000)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "hierarchy/hierarchy_cache.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

const unsigned short feed_port = 21190;

// The child: a receiver (through the process-wide handle, as a feed plug-in holds it) logging
// into the file, until the parent closes the pipe. Writes one byte to `ready` once it listens.
[[noreturn]] void run_receiver(std::string const& log_path, int ready, int quit) {
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0 || dup2(log, 2) < 0) _exit(2);
    close(log);
    try {
        hierarchy_cache feed;
        const char byte = 1;
        if (write(ready, &byte, 1) != 1) _exit(2);
        char ignored;
        while (read(quit, &ignored, 1) > 0) {}
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "feed_flood: %s\n", failure.what());
        _exit(1);
    }
    _exit(0);
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

long long file_bytes(std::string const& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}

std::string datagram(std::string const& kind, unsigned long n) {
    const std::string number = std::to_string(n);
    if (kind == "keys") return "put:\n  k" + number + ": " + number + "\n";
    return "put:\n  price " + number + "\n";  // no colon: bad YAML, rejected whole
}

// One flood: prints the receiver's resident memory and log size every five seconds and at the
// end. False when the receiver could not start.
bool flood(std::string const& kind, int seconds, long rate) {
    char folder[] = "/tmp/feed_flood.XXXXXX";
    if (!mkdtemp(folder)) return false;
    const std::string log_path = std::string(folder) + "/receiver.log";
    int ready[2], quit[2];
    if (pipe(ready) != 0 || pipe(quit) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(ready[0]);
        close(quit[1]);
        run_receiver(log_path, ready[1], quit[0]);
    }
    close(ready[1]);
    close(quit[0]);
    char byte;
    if (read(ready[0], &byte, 1) != 1) {
        close(quit[1]);
        waitpid(child, nullptr, 0);
        std::printf("%s: the receiver did not start (is UDP port %u taken?)\n", kind.c_str(), feed_port);
        unlink(log_path.c_str());
        rmdir(folder);
        return false;
    }
    close(ready[0]);

    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(feed_port);

    std::printf("%s flood, %ld datagrams/s for %d s\n", kind.c_str(), rate, seconds);
    std::printf("  %6s %12s %12s %14s\n", "s", "sent", "RSS (MB)", "log (bytes)");
    std::printf("  %6d %12d %12.1f %14lld\n", 0, 0, resident_kib(child) / 1024.0, file_bytes(log_path));
    const auto start = clock_type::now();
    const auto end = start + std::chrono::seconds(seconds);
    // Sent in slices of a millisecond's share, each slice waiting for its time.
    const long per_slice = rate / 1000 > 0 ? rate / 1000 : 1;
    unsigned long sent = 0, failed = 0;
    int next_report = 5;
    for (auto slice = start; slice < end; slice += std::chrono::milliseconds(1)) {
        std::this_thread::sleep_until(slice);
        for (long i = 0; i < per_slice; ++i) {
            const std::string text = datagram(kind, sent + failed);
            if (sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                static_cast<ssize_t>(text.size()))
                ++sent;
            else
                ++failed;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - start).count();
        if (elapsed >= next_report) {
            std::printf("  %6d %12lu %12.1f %14lld\n", next_report, sent, resident_kib(child) / 1024.0,
                        file_bytes(log_path));
            std::fflush(stdout);
            next_report += 5;
        }
    }
    close(s);
    // The receive thread may still work through what waits in its socket.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double took = std::chrono::duration<double>(clock_type::now() - start).count() - 2;
    std::printf("  end: %lu sent (%.0f/s, %lu refused by the sender's socket), RSS %.1f MB, log %lld bytes\n", sent,
                sent / took, failed, resident_kib(child) / 1024.0, file_bytes(log_path));
    close(quit[1]);
    waitpid(child, nullptr, 0);
    unlink(log_path.c_str());
    rmdir(folder);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static const char usage[] =
        "Usage: feed_flood [keys|bad|both] [SECONDS] [DATAGRAMS_PER_SECOND]\n"
        "Floods a feed receiver in a child process over loopback (UDP port 21190, which must be free)\n"
        "and prints its resident memory and the size of its log every five seconds: \"keys\" sends a\n"
        "new key in every datagram (30 seconds unless SECONDS is given), \"bad\" datagrams it rejects\n"
        "(20 seconds), \"both\" (the default) one after the other. SECONDS at most 600; 200000\n"
        "datagrams a second unless given (at most 10000000).\n";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument.compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "feed_flood: unknown option '%s'\n%s", argument.c_str(), usage);
            return 2;
        }
    }
    const std::string kind = argc > 1 ? argv[1] : "both";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    const long rate = argc > 3 ? std::atol(argv[3]) : 200000;
    if ((kind != "keys" && kind != "bad" && kind != "both") || seconds < 0 || seconds > 600 || rate <= 0 ||
        rate > 10000000) {
        std::fputs(usage, stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    bool ok = true;
    if (kind != "bad") ok = flood("keys", seconds ? seconds : 30, rate) && ok;
    if (kind != "keys") ok = flood("bad", seconds ? seconds : 20, rate) && ok;
    return ok ? 0 : 1;
}
