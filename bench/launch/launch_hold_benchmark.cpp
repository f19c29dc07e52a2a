// How soon after its exec a started quellmar holds SIGINT and SIGTERM: the launcher (which blocks
// them at its first instruction) beside the service program started directly (which blocks them
// once the dynamic loader has run its preinit function). Each run is started with fork and exec,
// the moment of exec taken when a close-on-exec pipe closes (read without waiting);
// /proc/<pid>/status is then read without pause until SigBlk holds both signals, and the run is killed. Prints the
// microseconds from exec to the first read that saw the hold (min, median, 99th percentile, max); a read takes a few
// microseconds, so the figures are that much coarse.
//   launch_hold_benchmark [runs]   (default 200 of each)
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "soul/os/program_usage.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

// One read of the status file, with no allocation, so that the reads come close together.
bool holds_both(std::string const& status_path) {
    const int file = ::open(status_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char text[4096];
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (got <= 0) return false;
    text[got] = 0;
    const char* line = std::strstr(text, "\nSigBlk:");
    if (line == nullptr) return false;
    const unsigned long long mask = std::strtoull(line + 8, nullptr, 16);
    const unsigned long long both = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (mask & both) == both;
}

// Microseconds from exec to the hold seen; -1 when the run ended first.
long one_run(std::string const& program, std::string const& folder) {
    int exec_pipe[2];
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0) return -1;
    const pid_t id = ::fork();
    if (id == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(exec_pipe[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setenv("PAL_OBJECT_DIR", (folder + "/objects").c_str(), 1);
        ::setenv("PAL_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--help"), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::close(exec_pipe[1]);
    // Read without waiting, so the close is seen as it happens rather than when this process is
    // woken.
    ::fcntl(exec_pipe[0], F_SETFL, O_NONBLOCK);
    char byte;
    while (::read(exec_pipe[0], &byte, 1) != 0) {}
    const clock_type::time_point exec_time = clock_type::now();
    const std::string status_path = "/proc/" + std::to_string(id) + "/status";
    ::close(exec_pipe[0]);
    long held_at = -1;
    for (;;) {
        if (holds_both(status_path)) {
            held_at = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - exec_time).count());
            break;
        }
        int status = 0;
        if (::waitpid(id, &status, WNOHANG) == id) return -1;
    }
    ::kill(id, SIGKILL);
    int status = 0;
    ::waitpid(id, &status, 0);
    return held_at;
}

void measure(const char* name, std::string const& program, int runs, std::string const& folder) {
    std::vector<long> held;
    int ended_first = 0;
    for (int i = 0; i < runs; ++i) {
        const long at = one_run(program, folder);
        if (at < 0)
            ++ended_first;
        else
            held.push_back(at);
    }
    std::sort(held.begin(), held.end());
    if (held.empty()) {
        std::printf("%-40s no run held the signals (%d ended first)\n", name, ended_first);
        return;
    }
    std::printf("%-40s held after exec, us: min %ld, median %ld, p99 %ld, max %ld (%zu runs, %d ended first)\n", name,
                held.front(), held[held.size() / 2], held[held.size() * 99 / 100], held.back(), held.size(),
                ended_first);
}

}  // namespace

const char usage_text[] =
    "Usage: launch_hold_benchmark [RUNS]\n"
    "Starts quellmar --help (the launcher) and the service program quellmar_service --help directly,\n"
    "RUNS times each (default 200), and prints how many microseconds after the exec each held SIGINT\n"
    "and SIGTERM (min, median, p99, max), read from /proc/<pid>/status without pause; each run is\n"
    "killed once its hold is seen.\n"
    "\n"
    "  --help   show this text\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "launch_hold_benchmark", usage_text);
    if (answered >= 0) return answered;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char folder[] = "/tmp/launch-hold-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    measure("launcher (quellmar)", QUELLMAR, runs, folder);
    measure("service program started directly", QUELLMAR_SERVICE, runs, folder);
    const std::string remove = std::string("rm -rf '") + folder + "'";
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
