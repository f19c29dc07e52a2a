// Another account for attack tests: a forked process of the nobody account (no further groups,
// or the ones given; or of another user in nobody's group) that tries an attack and keeps what it
// took (a lock, an open file) until the object goes.
// Becoming nobody needs root: is_root says so and lets the test skip. One test thread only.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include <boost/test/unit_test.hpp>

namespace stranger_account {
const uid_t user = 65534;
const gid_t group = 65534;
}  // namespace stranger_account

// True when the test runs as root; otherwise says that it skips.
inline bool is_root() {
    if (::geteuid() == 0) return true;
    BOOST_TEST_MESSAGE("another account needs root to become; skipped");
    return false;
}

// True when the test runs as root, without a word.
inline bool is_root_quietly() {
    return ::geteuid() == 0;
}

class stranger {
public:
    // The attack runs in the forked child, so it makes system calls only.
    // `keep`, when given, runs in the child after an attack that worked, in place of the waiting:
    // it is to end once the descriptor it is given (closed as the object goes) reads.
    explicit stranger(const std::function<bool()>& attack, const std::vector<gid_t>& groups = {},
                      uid_t user = stranger_account::user, const std::function<void(int)>& keep = {}) {
        int outcome[2], release[2];
        BOOST_REQUIRE(::pipe(outcome) == 0 && ::pipe(release) == 0);
        pid_ = ::fork();
        BOOST_REQUIRE(pid_ >= 0);
        if (pid_ == 0) {
            ::close(outcome[0]);
            ::close(release[1]);
            const bool became = ::setgroups(groups.size(), groups.data()) == 0 &&
                                ::setgid(stranger_account::group) == 0 && ::setuid(user) == 0;
            const char done = became && attack() ? '1' : '0';
            (void)!::write(outcome[1], &done, 1);
            char ignored;
            if (done == '1' && keep)
                keep(release[0]);
            else
                (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(outcome[1]);
        ::close(release[0]);
        release_ = release[1];
        char done = '0';
        BOOST_REQUIRE(::read(outcome[0], &done, 1) == 1);
        ::close(outcome[0]);
        succeeded = done == '1';
    }
    ~stranger() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    stranger(const stranger&) = delete;
    stranger& operator=(const stranger&) = delete;

    bool succeeded = false;  // whether the attack worked

private:
    pid_t pid_ = -1;
    int release_ = -1;
};
