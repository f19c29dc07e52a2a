#include "pal/linux_system.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace pal {

namespace {

// The value of the key in os-release text without its quotes; empty when the key is missing.
// The last assignment wins, as when a shell reads the file.
std::string os_release_value(std::string const& text, std::string const& key) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        const std::string raw = line.substr(key.size() + 1);
        std::string value;
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            const char quote = raw[0];
            for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
                value += raw[i];
            }
        } else {
            value = raw;
        }
        found = value;
    }
    return found;
}

// A file's text may hold anything: control bytes would break the line it is written on.
std::string without_control_bytes(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

}  // namespace

std::string describe_linux_system(std::string const& kernel_release, std::string const& os_release) {
    std::string name = os_release_value(os_release, "PRETTY_NAME");
    if (name.empty()) {
        name = os_release_value(os_release, "NAME");
        const std::string version = os_release_value(os_release, "VERSION");
        if (!name.empty() && !version.empty()) name += " " + version;
    }
    if (name.empty()) name = "unknown distribution";
    return "Linux " + without_control_bytes(kernel_release.empty() ? "unknown kernel" : kernel_release) + ", " +
           without_control_bytes(name);
}

std::string linux_system_description() {
    struct utsname names;
    const std::string release = ::uname(&names) == 0 ? names.release : "";
    std::string text;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        // The file is a few lines; a larger one is read no further than this.
        std::vector<char> bytes(65536);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        text.assign(bytes.data(), static_cast<std::size_t>(in.gcount()));
        break;
    }
    return describe_linux_system(release, text);
}

}  // namespace pal
