// Stops of the quellmar program at random moments of its first 300 ms after exec, and of the
// first 300 ms after its own code began: each run stopped by SIGTERM, SIGINT or SIGHUP (the
// terminal's hang-up), from the launcher's first instruction on, ends its start-up with 0 and the
// soft shutdown in its log. A library preloaded into each run (the launcher, static, passes it on
// to the service program) says when the program's own code began, and whether the stop signals
// were held by then. A SIGINT or SIGHUP the program inherits as ignored stays ignored the whole
// run. Runs go eight at a time, each in a registry, object folder and log folder of its own,
// alone and beside threads that keep every processor busy. A run under a tracer, stepped from its
// exec to its first system call, shows that the launcher blocks the three signals before anything
// else, so a stop that found them not yet blocked while the launcher ran is counted apart, however
// many there are; every other stop must end its run cleanly. Every run tries the event server's
// fixed port 6300, so these tests hold the fixed-port lock.
//
// QUELLMAR_STOP_SERIES_RUNS sets the runs of each series from exec (default 32; those from the
// program's own code take half), QUELLMAR_STOP_SERIES_PARALLEL
// how many go at a time (default 8).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"
#include "support/private_folder.h"

using namespace quellmar_test;

extern char** environ;

namespace {

typedef std::chrono::steady_clock clock_type;

// A stop is sent this long after the program's exec at most.
const int latest_stop_ms = 300;

// A count from the environment, else the default.
int count_from(const char* variable, int fallback) {
    const char* text = std::getenv(variable);
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : fallback;
}

// One signal's bit in the masks of /proc/<pid>/status.
unsigned long long bit_of(int signal_number) {
    return 1ull << (signal_number - 1);
}

// The named mask ("SigBlk", "SigIgn", "SigCgt") of the process's main thread; 0 when unreadable.
unsigned long long signal_mask(pid_t id, std::string const& name) {
    std::istringstream status(file_text("/proc/" + std::to_string(id) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::strtoull(line.c_str() + name.size() + 1, nullptr, 16);
    return 0;
}

// The stop signals, in the order the series sends them, and their bits in a mask.
const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
const unsigned long long stop_signal_bits = bit_of(SIGINT) | bit_of(SIGTERM) | bit_of(SIGHUP);

const char* signal_name(int signal_number) {
    return signal_number == SIGTERM ? "SIGTERM" : signal_number == SIGINT ? "SIGINT" : "SIGHUP";
}

// Whether the program holds the stop signals in its own hands: blocked or caught.
bool holds_stop_signals(pid_t id) {
    return ((signal_mask(id, "SigBlk") | signal_mask(id, "SigCgt")) & stop_signal_bits) == stop_signal_bits;
}

// Threads that keep every processor busy while they live. Plain threads: no test checks run on
// them.
class processor_load {
public:
    explicit processor_load(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stopping_) ++spin;
            });
    }
    ~processor_load() {
        stopping_ = true;
        for (std::thread& thread : threads_) thread.join();
    }

private:
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
};

// A registry, object folder and log folder of their own, with the program registered in them.
struct run_slot {
    private_folder folder{"quellmar-early-stop"};
    std::string registry = folder.path("registry");
    std::string objects = folder.path("objects");
    std::string app_data = folder.path("appdata");
    std::string log_folder = app_data + "/Dolvu/Ticker Service";
    std::string probe = folder.path("probe");
    std::vector<std::string> environment;
    int runs = 0;

    run_slot() {
        environment_value registry_here("PAL_REGISTRY_DIR", registry.c_str());
        environment_value objects_here("PAL_OBJECT_DIR", objects.c_str());
        set_common_app_data(app_data);
        const auto replaced = [](std::string const& entry) {
            for (const char* name : {"PAL_REGISTRY_DIR=", "PAL_OBJECT_DIR=", "PAL_DEBUG_OUTPUT=", "INVOCATION_ID=",
                                     "PAL_SERVICE=", "LD_PRELOAD=", "ASAN_OPTIONS="})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        };
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!replaced(*entry)) environment.push_back(*entry);
        environment.push_back("PAL_REGISTRY_DIR=" + registry);
        environment.push_back("PAL_OBJECT_DIR=" + objects);
        environment.push_back("PAL_DEBUG_OUTPUT=" + folder.path("debug-output"));
        environment.push_back(std::string("LD_PRELOAD=") + QUELLMAR_HOLD_PROBE);
        environment.push_back("QUELLMAR_HOLD_PROBE=" + probe);
        // Under AddressSanitizer the preloaded library comes before the sanitizer's runtime.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                              ":verify_asan_link_order=0");
        child_process registration(QUELLMAR, {"--RegServer"}, folder.path("registration-out"),
                                   folder.path("registration-err"));
        BOOST_REQUIRE(registration.wait_for_exit(std::chrono::seconds(60)));
        BOOST_REQUIRE_MESSAGE(registration.exit_code == 0, registration.err());
    }

    // The text of the log files of the last run.
    std::string log() const {
        std::string text;
        std::error_code ignored;
        if (std::filesystem::is_directory(log_folder, ignored))
            for (auto const& entry : std::filesystem::directory_iterator(log_folder))
                if (entry.path().filename().string().find("ripcord") == std::string::npos)
                    text += file_text(entry.path().string());
        return text;
    }
};

// A run of the program in a slot, started so that the moment of its exec is known: the child
// holds the close-on-exec end of a pipe, which closes when exec has replaced it.
class early_run {
public:
    // The program runs with the arguments given, by default "--port 0", with the stop signal
    // given ignored (0: none).
    early_run(run_slot& slot, int ignored_signal, std::vector<std::string> const& arguments = {"--port", "0"})
        : slot_(slot) {
        ++slot.runs;
        std::error_code ignored;
        std::filesystem::remove_all(slot.log_folder, ignored);
        std::filesystem::remove(slot.probe, ignored);
        std::vector<std::string> words{QUELLMAR};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : slot.environment) envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        const std::string out = slot.folder.path("out" + std::to_string(slot.runs));
        const std::string err = slot.folder.path("err" + std::to_string(slot.runs));
        out_path_ = out;
        int exec_pipe[2];
        BOOST_REQUIRE(::pipe2(exec_pipe, O_CLOEXEC) == 0);
        const pid_t parent = ::getpid();
        id_ = ::fork();
        BOOST_REQUIRE(id_ >= 0);
        if (id_ == 0) {
            // Only calls that are safe between fork and exec from here on.
            ::close(exec_pipe[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int out_file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err_file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out_file < 0 || err_file < 0 || ::dup2(out_file, 1) < 0 || ::dup2(err_file, 2) < 0) ::_exit(127);
            // The program starts as a shell would start it: nothing blocked, default actions, or
            // SIGINT ignored as for a background job of a script, or SIGHUP as through nohup.
            for (int signal_number : stop_signals)
                ::signal(signal_number, signal_number == ignored_signal ? SIG_IGN : SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            const char failed = 1;
            (void)!::write(exec_pipe[1], &failed, 1);
            ::_exit(127);
        }
        ::close(exec_pipe[1]);
        char failed = 0;
        ssize_t got;
        do got = ::read(exec_pipe[0], &failed, 1);
        while (got < 0 && errno == EINTR);
        exec_time_ = clock_type::now();
        ::close(exec_pipe[0]);
        BOOST_REQUIRE_MESSAGE(got == 0, "the program could not be started");
    }
    ~early_run() {
        if (id_ <= 0) return;
        ::kill(id_, SIGKILL);
        int status = 0;
        ::waitpid(id_, &status, 0);
    }
    early_run(early_run const&) = delete;
    early_run& operator=(early_run const&) = delete;

    pid_t id() const { return id_; }
    int elapsed_us() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - exec_time_).count());
    }
    // Whether it ended; its exit code then, minus the signal that ended it.
    bool ended() {
        if (id_ <= 0) return true;
        int status = 0;
        if (::waitpid(id_, &status, WNOHANG) != id_) return false;
        id_ = 0;
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
    }
    std::string out() const { return file_text(out_path_); }
    std::string log() const { return slot_.log(); }
    // What the preloaded library noted: empty before the program's own code runs, then "held"
    // or "not held".
    std::string probe() const { return file_text(slot_.probe); }

    int exit_code = 0;

private:
    run_slot& slot_;
    std::string out_path_;
    pid_t id_ = 0;
    clock_type::time_point exec_time_;
};

// What a series found.
struct series_outcome {
    int runs = 0;
    int clean = 0;                     // ended with 0 and the soft shutdown in the log
    int before_own_code = 0;           // stopped before the program's own code ran (the launcher, the loader)
    int before_first_instruction = 0;  // ended by a stop that came before the launcher's first instruction
    std::vector<int> held_at_us;       // when the hold was first seen, after exec
    std::vector<std::string> faults;
    std::vector<std::string> exec_stops;  // what each stop before the first instruction found
};

// A run on its way: stopped at its moment, then awaited.
struct run_in_flight {
    std::unique_ptr<early_run> run;
    int signal_number = SIGTERM;
    int stop_at_us = 0;
    int own_code_at_us = -1;
    int held_at_us = -1;
    bool stopped = false;
    bool held_at_stop = false;
    bool own_code_at_stop = false;
    bool launcher_at_stop = false;
    int stopped_at_us = 0;
};

// Whether the process runs the launcher still: it has not yet run the service program.
bool runs_the_launcher(pid_t id) {
    std::error_code unreadable;
    return std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", unreadable) ==
           std::filesystem::path(QUELLMAR);
}

// Runs that many runs in the slots, each stopped by SIGTERM, SIGINT or SIGHUP (in turn) at a
// random moment of the first 300 ms after its exec, or after its own code began when
// from_own_code is set.
series_outcome stop_series(std::vector<std::unique_ptr<run_slot>>& slots, int runs, bool from_own_code,
                           std::mt19937& random) {
    series_outcome outcome;
    std::uniform_int_distribution<int> moment(0, latest_stop_ms * 1000);
    std::vector<run_in_flight> flights(slots.size());
    int started = 0;
    const auto deadline = clock_type::now() + std::chrono::minutes(4);
    for (;;) {
        bool busy = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            run_in_flight& flight = flights[i];
            if (!flight.run && started < runs) {
                flight = run_in_flight();
                flight.signal_number = stop_signals[started % 3];
                flight.stop_at_us = moment(random);
                flight.run.reset(new early_run(*slots[i], 0));
                ++started;
            }
            if (!flight.run) continue;
            busy = true;
            early_run& run = *flight.run;
            if (!flight.stopped) {
                if (flight.held_at_us < 0 && holds_stop_signals(run.id())) flight.held_at_us = run.elapsed_us();
                if (from_own_code) {
                    if (flight.own_code_at_us < 0) {
                        if (run.probe().empty()) continue;
                        flight.own_code_at_us = run.elapsed_us();
                    }
                    if (run.elapsed_us() < flight.own_code_at_us + flight.stop_at_us) continue;
                } else if (run.elapsed_us() < flight.stop_at_us) {
                    continue;
                }
                // The hold comes before the library's note: a stop sent after either is held.
                flight.held_at_stop = holds_stop_signals(run.id());
                flight.launcher_at_stop = runs_the_launcher(run.id());
                flight.own_code_at_stop = !run.probe().empty();
                flight.stopped_at_us = run.elapsed_us();
                ::kill(run.id(), flight.signal_number);
                flight.stopped = true;
                continue;
            }
            if (!run.ended()) {
                if (clock_type::now() > deadline) {
                    outcome.faults.push_back("a run did not end within minutes of its stop");
                    return outcome;
                }
                continue;
            }
            ++outcome.runs;
            if (flight.held_at_us >= 0) outcome.held_at_us.push_back(flight.held_at_us);
            const bool shut_down = record_texts(run.log()).find(std::string(soft_shutdown) + soft_shutdown_banner +
                                                                "Ticker service soft shutdown\n") != std::string::npos;
            const std::string probe = run.probe();
            if (!flight.own_code_at_stop) ++outcome.before_own_code;
            std::ostringstream what;
            what << signal_name(flight.signal_number) << " " << flight.stopped_at_us << " us after exec ("
                 << (flight.own_code_at_stop ? "the program's own code ran" : "before its own code") << ", signals "
                 << (flight.held_at_stop ? "held" : "not yet held") << "): exit " << run.exit_code
                 << (shut_down ? "" : ", no soft shutdown in the log");
            if (!probe.empty() && probe != "held\n")
                outcome.faults.push_back(what.str() + "; the signals were not held before the program's main");
            if (run.exit_code == 0 && shut_down) {
                ++outcome.clean;
            } else if (run.exit_code == -flight.signal_number && !flight.held_at_stop && flight.launcher_at_stop) {
                // The launcher's first system call blocks the signals (the traced test above
                // shows it): a stop that found them not blocked while the process was the
                // launcher came before that call, while the kernel was still ending the exec (on
                // a loaded machine the new program may wait a while for a processor first). No
                // program can hold a stop before its first instruction, so however many there
                // are, none is a fault.
                ++outcome.before_first_instruction;
                outcome.exec_stops.push_back(what.str());
            } else {
                outcome.faults.push_back(what.str());
            }
            flight.run.reset();
        }
        if (!busy) return outcome;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::string summary(series_outcome const& outcome) {
    std::vector<int> held = outcome.held_at_us;
    std::sort(held.begin(), held.end());
    std::ostringstream text;
    text << outcome.clean << " of " << outcome.runs << " runs ended with 0 and the soft shutdown; "
         << outcome.before_own_code << " were stopped before the program's own code ran; "
         << outcome.before_first_instruction << " were ended by a stop before the launcher's first instruction";
    if (!held.empty())
        text << "; the stop signals were first seen held " << held.front() << " us (first), " << held[held.size() / 2]
             << " us (median) and " << held.back() << " us (last) after exec";
    for (std::string const& stop : outcome.exec_stops) text << "\n  before the first instruction: " << stop;
    for (std::string const& fault : outcome.faults) text << "\n  " << fault;
    return text.str();
}

std::vector<std::unique_ptr<run_slot>> make_slots() {
    std::vector<std::unique_ptr<run_slot>> slots;
    for (int i = count_from("QUELLMAR_STOP_SERIES_PARALLEL", 8); i > 0; --i) slots.emplace_back(new run_slot);
    return slots;
}

unsigned int seed_of_run() {
    const unsigned int seed = std::random_device()();
    BOOST_TEST_MESSAGE("moments drawn with the seed " << seed);
    return seed;
}

}  // namespace

// The launcher blocks SIGINT, SIGTERM and SIGHUP before anything else: started under a tracer,
// its first system call, made before any of its other instructions could make one, is the block
// of all three, and they are blocked once it returns. Stepped by the tracer, so no moment and no
// load of the machine matters. This is what lets the series below count apart a stop that found
// the signals not yet blocked while the launcher ran: it came before that first call.
BOOST_AUTO_TEST_CASE(the_launchers_first_system_call_blocks_the_stop_signals) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    BOOST_REQUIRE(child >= 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet < 0 || ::dup2(quiet, 1) < 0 || ::dup2(quiet, 2) < 0) ::_exit(127);
        for (int signal_number : stop_signals) ::signal(signal_number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        char* const argv[] = {const_cast<char*>(QUELLMAR), const_cast<char*>("--help"), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    struct ended_on_exit {
        pid_t id;
        ~ended_on_exit() {
            ::kill(id, SIGKILL);
            int status = 0;
            ::waitpid(id, &status, 0);
        }
    } ended{child};
    int status = 0;
    // Stopped right after the exec, before the launcher's first instruction.
    BOOST_REQUIRE(::waitpid(child, &status, 0) == child);
    BOOST_REQUIRE_MESSAGE(WIFSTOPPED(status),
                          "the launcher could not be traced: exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    BOOST_REQUIRE(WSTOPSIG(status) == SIGTRAP);
    BOOST_TEST((signal_mask(child, "SigBlk") & stop_signal_bits) == 0u);
    BOOST_REQUIRE(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) == 0);

    // Its first system call, on entry.
    BOOST_REQUIRE(::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0);
    BOOST_REQUIRE(::waitpid(child, &status, 0) == child);
    BOOST_REQUIRE(WIFSTOPPED(status));
    BOOST_REQUIRE(WSTOPSIG(status) == (SIGTRAP | 0x80));
    __ptrace_syscall_info call{};
    BOOST_REQUIRE(::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0);
    BOOST_REQUIRE(call.op == PTRACE_SYSCALL_INFO_ENTRY);
    BOOST_TEST(call.entry.nr == static_cast<std::uint64_t>(SYS_rt_sigprocmask));
    BOOST_TEST(call.entry.args[0] == static_cast<std::uint64_t>(SIG_BLOCK));
    if (call.entry.nr == static_cast<std::uint64_t>(SYS_rt_sigprocmask) && call.entry.args[1] != 0) {
        errno = 0;
        const long set = ::ptrace(PTRACE_PEEKDATA, child, reinterpret_cast<void*>(call.entry.args[1]), nullptr);
        BOOST_REQUIRE(errno == 0);
        BOOST_TEST((static_cast<unsigned long long>(set) & stop_signal_bits) == stop_signal_bits);
    }

    // And once it has returned, all three are blocked.
    BOOST_REQUIRE(::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0);
    BOOST_REQUIRE(::waitpid(child, &status, 0) == child);
    BOOST_REQUIRE(WIFSTOPPED(status));
    BOOST_TEST((signal_mask(child, "SigBlk") & stop_signal_bits) == stop_signal_bits);
}

BOOST_AUTO_TEST_CASE(a_stop_at_any_moment_of_the_start_up_ends_it_cleanly) {
    std::vector<std::unique_ptr<run_slot>> slots = make_slots();
    std::mt19937 random(seed_of_run());
    const int runs = count_from("QUELLMAR_STOP_SERIES_RUNS", 32);
    const int load_threads = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Every moment counted from the exec, so the launcher and the dynamic loader's time is covered;
    // then moments counted from when the program's own code began, so that the rest of its
    // start-up is covered however long the loader takes on this machine (under AddressSanitizer
    // on a loaded machine, up to seconds).
    const struct {
        const char* name;
        int load_threads;
        bool from_own_code;
        int runs;
    } rows[] = {
        {"alone, from exec", 0, false, runs},
        {"under load, from exec", load_threads, false, runs},
        {"alone, from the program's own code", 0, true, std::max(1, runs / 2)},
        {"under load, from the program's own code", load_threads, true, std::max(1, runs / 2)},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            series_outcome outcome;
            {
                processor_load load(row.load_threads);
                outcome = stop_series(slots, row.runs, row.from_own_code, random);
            }
            BOOST_TEST_MESSAGE(row.name << ": " << summary(outcome));
            BOOST_TEST(outcome.runs == row.runs);
            BOOST_TEST(outcome.clean + outcome.before_first_instruction == row.runs, summary(outcome));
            BOOST_TEST(outcome.faults.empty(), summary(outcome));
        }
    }
}

// A stop that comes before the program's main, so before its stop route is armed, waits for the
// route and ends the run cleanly; in a registration run, which arms no route, it ends the run as
// any program's would once the hold is let go. The preloaded library pauses before main, and the
// stop is sent during that pause.
BOOST_AUTO_TEST_CASE(a_stop_before_the_stop_route_is_armed_waits_for_it) {
    std::vector<std::unique_ptr<run_slot>> slots;
    slots.emplace_back(new run_slot);
    run_slot& slot = *slots.front();
    slot.environment.push_back("QUELLMAR_HOLD_PROBE_PAUSE_MS=300");
    const struct {
        const char* name;
        const char* argument;
        int signal_number;
        int exit_code;
        bool soft_shutdown;
    } rows[] = {
        {"a direct run, SIGTERM", "--port", SIGTERM, 0, true},
        {"a direct run, SIGINT", "--port", SIGINT, 0, true},
        {"a direct run, SIGHUP", "--port", SIGHUP, 0, true},
        {"a registration run, SIGTERM", "--RegServer", SIGTERM, -SIGTERM, false},
        {"a registration run, SIGINT", "--RegServer", SIGINT, -SIGINT, false},
        {"a registration run, SIGHUP", "--RegServer", SIGHUP, -SIGHUP, false},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            early_run run(slot, 0, {row.argument, "0"});
            const auto deadline = clock_type::now() + std::chrono::seconds(60);
            while (run.probe().empty() && !run.ended() && clock_type::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            BOOST_TEST_REQUIRE(run.probe() == "held\n");
            ::kill(run.id(), row.signal_number);
            while (!run.ended() && clock_type::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            BOOST_TEST_REQUIRE(run.ended());
            BOOST_TEST(run.exit_code == row.exit_code);
            const std::string log = record_texts(run.log());
            BOOST_TEST((log.find(std::string(soft_shutdown) + soft_shutdown_banner +
                                 "Ticker service soft shutdown\n") != std::string::npos) == row.soft_shutdown,
                       log);
        }
    }
}

// A SIGINT inherited as ignored (a script's background job) and a SIGHUP inherited as ignored
// (a program started through nohup) stay ignored, at any moment of the start-up and after it.
BOOST_AUTO_TEST_CASE(a_sigint_or_sighup_inherited_as_ignored_stays_ignored_the_whole_run) {
    std::vector<std::unique_ptr<run_slot>> slots = make_slots();
    std::mt19937 random(seed_of_run());
    std::uniform_int_distribution<int> moment(0, latest_stop_ms);
    for (int ignored_signal : {SIGINT, SIGHUP}) {
        BOOST_TEST_CONTEXT(signal_name(ignored_signal) << " ignored") {
            std::vector<std::unique_ptr<early_run>> runs;
            std::vector<int> moments;
            for (auto& slot : slots) {
                runs.emplace_back(new early_run(*slot, ignored_signal));
                moments.push_back(moment(random));
            }
            // Each gets the ignored signal at its moment.
            for (std::size_t sent = 0; sent < runs.size();) {
                sent = 0;
                for (std::size_t i = 0; i < runs.size(); ++i)
                    if (moments[i] < 0)
                        ++sent;
                    else if (runs[i]->elapsed_us() >= moments[i] * 1000) {
                        ::kill(runs[i]->id(), ignored_signal);
                        moments[i] = -1;
                    }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            // Each serves, and still serves well after a stop taken at the loop's first step would
            // have ended it: that takes its one-second pause and its tear-down.
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const auto deadline = clock_type::now() + std::chrono::seconds(60);
                while (runs[i]->out().find("Ready: ") == std::string::npos && !runs[i]->ended() &&
                       clock_type::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                BOOST_TEST_REQUIRE(runs[i]->out().find("Ready: ") != std::string::npos,
                                   "run " << i << ": " << runs[i]->out());
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const bool ended = runs[i]->ended();
                BOOST_TEST(!ended, "run " << i << ": exit " << runs[i]->exit_code);
                // SIGTERM still ends it cleanly.
                if (!ended) ::kill(runs[i]->id(), SIGTERM);
            }
            for (std::size_t i = 0; i < runs.size(); ++i) {
                BOOST_TEST_CONTEXT("run " << i) {
                    const auto deadline = clock_type::now() + std::chrono::seconds(60);
                    while (!runs[i]->ended() && clock_type::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    BOOST_TEST_REQUIRE(runs[i]->ended());
                    BOOST_TEST(runs[i]->exit_code == 0);
                    BOOST_TEST(record_texts(runs[i]->log()).find("Ticker service soft shutdown\n") !=
                               std::string::npos);
                }
            }
        }
    }
}
