// A member of an object folder's group (the nobody account with the group added) that puts its
// file back under names of the folder each time one goes: it watches the folder (inotify) and
// links its file, kept under another name of its own, at the name again at once, as quick a
// member as it can be. For the tests of a folder's account taking names back. Needs root to
// become the account; one test thread only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "stranger.h"

class returning_member {
public:
    // Makes its file at `kept` (in a folder the member may write), puts it under each of the
    // names in `folder` that is free, and keeps putting it back until the object goes.
    returning_member(const std::string& folder, const std::string& kept, const std::vector<std::string>& names,
                     gid_t group) {
        // Everything the child needs is made before the fork: it makes system calls only.
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(folder + "/" + name);
        int ready[2], release[2];
        BOOST_REQUIRE(::pipe(ready) == 0 && ::pipe(release) == 0);
        pid_ = ::fork();
        BOOST_REQUIRE(pid_ >= 0);
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            ::_exit(run(folder, kept, names, paths, group, ready[1], release[0]));
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char done = '0';
        BOOST_REQUIRE(::read(ready[0], &done, 1) == 1);
        ::close(ready[0]);
        BOOST_REQUIRE_MESSAGE(done == '1', "the member could not make its file or watch the folder");
    }
    ~returning_member() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    returning_member(const returning_member&) = delete;
    returning_member& operator=(const returning_member&) = delete;

private:
    static int run(const std::string& folder, const std::string& kept, const std::vector<std::string>& names,
                   const std::vector<std::string>& paths, gid_t group, int ready, int release) {
        const gid_t groups[] = {group};
        char done = '0';
        int made = -1;
        const int watch = ::setgroups(1, groups) == 0 && ::setgid(stranger_account::group) == 0 &&
                                  ::setuid(stranger_account::user) == 0
                              ? ::inotify_init1(IN_CLOEXEC)
                              : -1;
        if (watch >= 0 && ::inotify_add_watch(watch, folder.c_str(), IN_DELETE | IN_MOVED_FROM) >= 0)
            made = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (made >= 0) {
            done = ::write(made, "member", 6) == 6 ? '1' : '0';
            ::close(made);
            for (const std::string& path : paths) (void)!::link(kept.c_str(), path.c_str());
        }
        (void)!::write(ready, &done, 1);
        if (done != '1') return 1;
        alignas(struct inotify_event) char events[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
        struct pollfd waits[] = {{watch, POLLIN, 0}, {release, POLLIN, 0}};
        // Looking all the time, without waiting to be woken, it puts its file back within a few
        // microseconds of the name's going.
        while (::poll(waits, 2, 0) >= 0 && waits[1].revents == 0) {
            if (waits[0].revents == 0) continue;
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (event->len > 0 && std::strcmp(event->name, names[i].c_str()) == 0)
                        (void)!::link(kept.c_str(), paths[i].c_str());
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        return 0;
    }

    pid_t pid_ = -1;
    int release_ = -1;
};
