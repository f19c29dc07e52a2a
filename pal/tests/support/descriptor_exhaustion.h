// Every descriptor number below a limit just above the highest open one in use, until released:
// for tests of what a call does when the process has no descriptors left. One test thread only.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <boost/test/unit_test.hpp>

class descriptor_exhaustion {
public:
    descriptor_exhaustion() {
        BOOST_REQUIRE_EQUAL(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        int highest = 0;
        DIR* descriptors = ::opendir("/proc/self/fd");
        BOOST_REQUIRE(descriptors != nullptr);
        while (dirent* entry = ::readdir(descriptors)) highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(descriptors);
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(highest) + 1;
        BOOST_REQUIRE_EQUAL(setrlimit(RLIMIT_NOFILE, &tight), 0);
        refill();
    }
    ~descriptor_exhaustion() { release(); }
    descriptor_exhaustion(const descriptor_exhaustion&) = delete;
    descriptor_exhaustion& operator=(const descriptor_exhaustion&) = delete;

    // Takes every descriptor number that became free since.
    void refill() {
        for (int filler; (filler = ::dup(0)) >= 0;) fillers_.push_back(filler);
    }
    // Gives one number back: a call that needs one descriptor works, one that needs two fails.
    void leave_one_free() {
        if (fillers_.empty()) return;
        ::close(fillers_.back());
        fillers_.pop_back();
    }
    // Every filler closed and the limit as it was.
    void release() {
        for (int filler : fillers_) ::close(filler);
        fillers_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> fillers_;
};
