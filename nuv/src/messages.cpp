// The host's messages as they come (see messages.hpp). Any thread.
#include "messages.hpp"

#include "nuv/stand_in.hpp"

#include <mutex>

namespace nuvhost {
namespace {

// A console line may end on a plug-in's receive thread while the host thread hands over an error
// message: the watcher takes them one at a time. Never destroyed, so that a thread still writing
// to the console while the process ends finds it.
struct message_watch {
    std::mutex mutex;
    message_watcher watcher = nullptr;
};

message_watch& the_watch() {
    static message_watch* watch = new message_watch;
    return *watch;
}

}  // namespace

void watch_messages(message_watcher watcher) {
    std::lock_guard<std::mutex> lock(the_watch().mutex);
    the_watch().watcher = watcher;
}

void tell_message(const char* kind, std::string const& text) {
    message_watch& watch = the_watch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    if (watch.watcher) watch.watcher(kind, text);
}

}  // namespace nuvhost
