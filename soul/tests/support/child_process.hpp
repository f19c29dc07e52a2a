// A program run by a test: started with its standard output and error in files, stopped by its
// process id, and killed at the latest when the object goes or the test program dies (the child
// asks the kernel for SIGKILL when its parent ends). Started in a session of its own, a program
// whose output is a terminal has that terminal as its controlling terminal, as a login shell's
// command has, so that the terminal's hang-up reaches it. One test thread only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

extern char** environ;

class child_process {
public:
    // Starts the program with the arguments; its output goes to out_path and err_path.
    child_process(std::string const& program, std::vector<std::string> const& arguments, std::string const& out_path,
                  std::string const& err_path, bool own_session = false)
        : out_path_(out_path), err_path_(err_path) {
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        id_ = ::fork();
        BOOST_REQUIRE_MESSAGE(id_ >= 0, "fork failed");
        if (id_ == 0) {
            // Only calls that are safe between fork and exec from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            if (own_session) {
                // The first terminal a session's leader opens for reading becomes its
                // controlling terminal, and stays it when that descriptor is closed.
                if (::setsid() < 0) ::_exit(127);
                const int terminal = ::open(out_path.c_str(), O_RDWR);
                if (terminal < 0) ::_exit(127);
                ::close(terminal);
            }
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
            ::close(out);
            ::close(err);
            // The test program may block signals, or have been started with SIGINT ignored (a
            // script's background job) or SIGHUP (nohup); the child starts with none blocked and
            // the stop signals' default actions, as from a terminal.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
    }

    ~child_process() { kill_now(); }

    child_process(child_process const&) = delete;
    child_process& operator=(child_process const&) = delete;

    // Waits for the end; false when the program still runs after the time.
    bool wait_for_exit(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (id_ > 0) {
            int status = 0;
            const pid_t ended = ::waitpid(id_, &status, WNOHANG);
            if (ended == id_) {
                id_ = 0;
                exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Sends the signal while the program runs, and goes on at once.
    void send(int signal_number) {
        if (id_ > 0) ::kill(id_, signal_number);
    }

    // Sends the signal and waits for the end; false when it did not end in time.
    bool stop(int signal_number, std::chrono::milliseconds patience) {
        if (id_ > 0) ::kill(id_, signal_number);
        return wait_for_exit(patience);
    }

    void kill_now() {
        if (id_ <= 0) return;
        ::kill(id_, SIGKILL);
        int status = 0;
        ::waitpid(id_, &status, 0);
        id_ = 0;
        exit_code = -SIGKILL;
    }

    // The process id while the program runs (0 once it ended).
    pid_t pid() const { return id_; }

    std::string out() const { return file_text(out_path_); }
    std::string err() const { return file_text(err_path_); }

    // The exit code once ended; minus the signal number when a signal ended it.
    int exit_code = 0;

private:
    static std::string file_text(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string out_path_;
    std::string err_path_;
    pid_t id_ = 0;
};
