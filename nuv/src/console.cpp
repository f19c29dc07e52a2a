// The host's console (see console.hpp). Any thread.
#include "console.hpp"

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <mutex>
#include <string>

namespace nuvhost {
namespace {

// The host's console: written from any thread (a plug-in's receive thread logs there), so it
// sits apart from the host-thread state under a mutex of its own. Never destroyed, so that a
// thread still logging while the process ends finds it.
struct console_record {
    std::mutex mutex;
    std::string text;
};

console_record& the_console() {
    static console_record* console = new console_record;
    return *console;
}

}  // namespace

std::string console_text() {
    console_record& console = the_console();
    std::lock_guard<std::mutex> lock(console.mutex);
    return console.text;
}

void clear_console() {
    std::lock_guard<std::mutex> lock(the_console().mutex);
    the_console().text.clear();
}

}  // namespace nuvhost

using namespace nuvhost;

extern "C" int nuvConsoleWrite(const char* text, int length) {
    if (!text || length < 0) return 0;
    console_record& console = the_console();
    std::lock_guard<std::mutex> lock(console.mutex);
    console.text.append(text, static_cast<std::size_t>(length));
    return 1;
}
