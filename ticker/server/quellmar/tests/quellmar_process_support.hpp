// Runs of the quellmar program for tests: a private registry whose common application-data
// folder is private too (so the log files land there), a private object folder, the debugger
// output in a file, and no service manager around the runs. One test thread only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "support/common_app_data.h"
#include "support/connect_when_open.hpp"
#include "support/tcp_test_client.hpp"
#include "pal/handles.h"
#include "pal/named.h"
#include "pal/registry.h"
#include "support/environment_value.h"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"
#include "support/pseudo_terminal.h"

namespace quellmar_test {

typedef std::vector<std::string> words;

// The log lines that end a run's loop.
const char soft_shutdown[] = "Message loop stopped.\n";
const char soft_shutdown_banner[] = "----------------------------\n";

// The keys a registration makes below HKEY_CLASSES_ROOT.
const char module_app_id_key[] = "AppID\\{2E8C5A93-7F14-4B6D-A0C8-3D9B6E17F024}";
const char server_app_id_key[] = "AppID\\{9A4E1B07-5C62-4D8A-B3F9-72D0E6A14C85}";
const char class_key[] = "CLSID\\{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}";
const char type_library_key[] = "TypeLib\\{5B1E7C20-3A4D-4E8F-9C21-7D0A6B3E1F48}";

// The text of a file; empty when it cannot be read, also a file of /proc whose process ended
// while it was read (the read then fails with "No such process", which the stream throws).
inline std::string file_text(std::string const& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (std::ios_base::failure const&) {
        return std::string();
    }
}

// The files of the object folder but the guard that every opener shares.
inline std::vector<std::string> object_files(std::string const& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name != ".guard") names.push_back(name);
    }
    return names;
}

// A port nobody listens on just now.
inline int free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    BOOST_REQUIRE(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    socklen_t length = sizeof address;
    BOOST_REQUIRE(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    ::close(probe);
    return ntohs(address.sin_port);
}

struct quellmar_fixture {
    private_registry_folder registry{"quellmar-registry"};
    private_object_folder objects{"quellmar-objects"};
    environment_value invocation{"INVOCATION_ID", nullptr};
    environment_value forced{"PAL_SERVICE", nullptr};
    std::string app_data = registry.root + "/appdata";
    std::string log_folder = app_data + "/Dolvu/Ticker Service";
    std::string debug_output = registry.root + "/debug-output";
    environment_value debug{"PAL_DEBUG_OUTPUT", debug_output.c_str()};
    int runs = 0;

    quellmar_fixture() { set_common_app_data(app_data); }

    // A run of a program with its output in files of the private folder, or in the files (or
    // terminal devices) named; in a session of its own, the terminal of its output is its
    // controlling terminal.
    std::unique_ptr<child_process> start_program(std::string const& program, words const& arguments,
                                                 std::string out = "", std::string err = "", bool own_session = false) {
        ++runs;
        if (out.empty()) out = registry.root + "/out" + std::to_string(runs);
        if (err.empty()) err = registry.root + "/err" + std::to_string(runs);
        return std::unique_ptr<child_process>(new child_process(program, arguments, out, err, own_session));
    }
    std::unique_ptr<child_process> start(words const& arguments) { return start_program(QUELLMAR, arguments); }
    // A run with its standard output and error on the terminal; in a session of its own, the
    // terminal is its controlling terminal, whose hang-up reaches it.
    std::unique_ptr<child_process> start_on(pseudo_terminal const& console, words const& arguments,
                                            bool own_session = false) {
        const char* device = ::ttyname(console.terminal);
        BOOST_REQUIRE(device != nullptr);
        return start_program(QUELLMAR, arguments, device, device, own_session);
    }

    // A run that ends by itself within a minute.
    std::unique_ptr<child_process> run_program(std::string const& program, words const& arguments) {
        std::unique_ptr<child_process> child = start_program(program, arguments);
        BOOST_REQUIRE_MESSAGE(child->wait_for_exit(std::chrono::seconds(60)), program << " did not end within 60 s");
        return child;
    }
    std::unique_ptr<child_process> run(words const& arguments) { return run_program(QUELLMAR, arguments); }

    // The text of every log file in the log folder, and how many there are.
    std::string log_text(int* count = nullptr) const {
        std::string text;
        int files = 0;
        std::error_code ignored;
        if (std::filesystem::is_directory(log_folder, ignored))
            for (auto const& entry : std::filesystem::directory_iterator(log_folder)) {
                const std::string name = entry.path().filename().string();
                if (name.compare(0, 7, "ticker-") != 0 || name.find("ripcord") != std::string::npos) continue;
                ++files;
                text += file_text(entry.path().string());
            }
        if (count != nullptr) *count = files;
        return text;
    }

    // Waits until the log files hold the text; false when they do not within the time.
    bool wait_for_log(std::string const& text, std::chrono::seconds patience) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (log_text().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Whether the registry holds the key (a path below HKEY_CLASSES_ROOT or HKEY_LOCAL_MACHINE).
    static bool key_exists(HKEY root, std::string const& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != 0) return false;
        RegCloseKey(key);
        return true;
    }
    // A text value; "<none>" when it is missing.
    static std::string text_value(HKEY root, std::string const& path, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != 0) return "<none>";
        char data[4096];
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
        RegCloseKey(key);
        if (found != 0) return "<none>";
        return std::string(data, size > 0 ? size - 1 : 0);
    }
};

// One request and the reply line without its tag.
inline std::string ask(tcp_test_client& client, std::string const& tag, std::string const& request) {
    client.say(tag + " " + request + "\r\n");
    const std::string line = client.next_line();
    if (line.compare(0, tag.size() + 1, tag + " ") != 0) return "<not the reply> " + line;
    return line.substr(tag.size() + 1);
}

// The lines of the log records, labels and times taken off, so texts can be found across them.
inline std::string record_texts(std::string const& log) {
    std::string texts;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const std::size_t labels_end = line.find("] ");
        texts += (labels_end == std::string::npos ? line : line.substr(labels_end + 2)) + "\n";
        start = end + 1;
    }
    return texts;
}

}  // namespace quellmar_test
