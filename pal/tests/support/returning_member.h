// A member of an object folder's group (the nobody account with the group added) that puts its
// file back under names of the folder each time one goes: it watches the folder (inotify) and
// links its file, kept under another name of its own, at the name again at once, as quick a
// member as it can be. For the tests of a folder's account taking names back. Needs root to
// become the account; one test thread only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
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
                     gid_t group)
        : folder_(folder),
          kept_(kept),
          names_(names),
          paths_(paths_in(folder, names)),
          member_([this] { return make(); }, {group}, stranger_account::user, [this](int release) { keep(release); }) {
        BOOST_REQUIRE_MESSAGE(member_.succeeded, "the member could not make its file or watch the folder");
    }

private:
    // Everything the child needs is made before the fork: it makes system calls only.
    static std::vector<std::string> paths_in(const std::string& folder, const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(folder + "/" + name);
        return paths;
    }

    // In the child: watches the folder, makes the file and puts it under the names.
    bool make() {
        watch_ = ::inotify_init1(IN_CLOEXEC);
        if (watch_ < 0 || ::inotify_add_watch(watch_, folder_.c_str(), IN_DELETE | IN_MOVED_FROM) < 0) return false;
        const int made = ::open(kept_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (made < 0) return false;
        const bool written = ::write(made, "member", 6) == 6;
        ::close(made);
        for (const std::string& path : paths_) (void)!::link(kept_.c_str(), path.c_str());
        return written;
    }

    // In the child, until `release` reads: puts the file back under each name that goes.
    void keep(int release) {
        alignas(struct inotify_event) char events[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
        struct pollfd waits[] = {{watch_, POLLIN, 0}, {release, POLLIN, 0}};
        // Looking all the time, without waiting to be woken, it puts its file back within a few
        // microseconds of the name's going.
        while (::poll(waits, 2, 0) >= 0 && waits[1].revents == 0) {
            if (waits[0].revents == 0) continue;
            const ssize_t got = ::read(watch_, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                for (std::size_t i = 0; i < names_.size(); ++i)
                    if (event->len > 0 && std::strcmp(event->name, names_[i].c_str()) == 0)
                        (void)!::link(kept_.c_str(), paths_[i].c_str());
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

    const std::string folder_, kept_;
    const std::vector<std::string> names_, paths_;
    int watch_ = -1;   // the child's
    stranger member_;  // last: it forks once all above is made
};
