// Test helpers for a second program: a child process with its standard input and output as
// pipes, killed and reaped when the object goes whatever the test's outcome, and a bounded wait
// for a condition. Every wait here ends within ten seconds. Used by one test thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

extern char** environ;

// Waits until `done` holds, checking every few milliseconds, for at most ten seconds.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class child_process {
public:
    // Starts the program (the first argument) with the environment of the test.
    explicit child_process(std::vector<std::string> arguments) {
        int input[2], output[2];
        BOOST_REQUIRE(::pipe2(input, O_CLOEXEC) == 0 && ::pipe2(output, O_CLOEXEC) == 0);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        to_child_ = input[1];
        from_child_ = output[0];
        BOOST_REQUIRE(error == 0);
    }
    ~child_process() {
        close_input();
        ::close(from_child_);
        if (!reaped_) {
            ::kill(pid, SIGKILL);
            int status;
            ::waitpid(pid, &status, 0);
        }
    }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Ends the child's standard input.
    void close_input() {
        if (to_child_ >= 0) ::close(to_child_);
        to_child_ = -1;
    }
    // The child's next line of output; what came by then when none is whole within ten seconds.
    std::string line() { return read_lines(true).front(); }
    // Every line of output until the child closes it, read for at most ten seconds.
    std::vector<std::string> lines() {
        std::vector<std::string> all = read_lines(false);
        if (all.back().empty()) all.pop_back();
        return all;
    }
    // The exit status (128 + the signal for a signal), waiting at most ten seconds; -1 when it
    // still runs.
    int exit_status() {
        int status = 0;
        if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return -1;
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill() {
        ::kill(pid, SIGKILL);
        exit_status();
    }

    pid_t pid = 0;

private:
    // Lines of output (the last one as far as it came), up to the first or to the end.
    std::vector<std::string> read_lines(bool first_only) {
        std::vector<std::string> all(1);
        char byte;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd watched = {from_child_, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0) continue;
            if (::read(from_child_, &byte, 1) != 1) break;
            if (byte != '\n') {
                all.back() += byte;
                continue;
            }
            if (first_only) break;
            all.emplace_back();
        }
        return all;
    }

    int to_child_ = -1;
    int from_child_ = -1;
    bool reaped_ = false;
};
