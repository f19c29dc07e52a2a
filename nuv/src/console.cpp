// The host's console (see console.hpp). Any thread.
#include "console.hpp"

#include "messages.hpp"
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
    std::size_t told = 0;  // the bytes of text whose lines the message watcher was told of
};

console_record& the_console() {
    static console_record* console = new console_record;
    return *console;
}

// Tells the watcher of the console's lines since the last told, and with `all` of the line
// still unfinished too. Under the console's mutex, so that lines are told in their order.
void tell_lines(console_record& console, bool all) {
    while (console.told < console.text.size()) {
        std::size_t end = console.text.find('\n', console.told);
        if (end == std::string::npos && !all) return;
        if (end == std::string::npos) end = console.text.size();
        std::string line = console.text.substr(console.told, end - console.told);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        console.told = end == console.text.size() ? end : end + 1;
        tell_message("console", line);
    }
}

}  // namespace

std::string console_text() {
    console_record& console = the_console();
    std::lock_guard<std::mutex> lock(console.mutex);
    return console.text;
}

void clear_console() {
    console_record& console = the_console();
    std::lock_guard<std::mutex> lock(console.mutex);
    tell_lines(console, true);
    console.text.clear();
    console.told = 0;
}

}  // namespace nuvhost

using namespace nuvhost;

extern "C" int nuvConsoleWrite(const char* text, int length) {
    if (!text || length < 0) return 0;
    console_record& console = the_console();
    std::lock_guard<std::mutex> lock(console.mutex);
    console.text.append(text, static_cast<std::size_t>(length));
    tell_lines(console, false);
    return 1;
}
