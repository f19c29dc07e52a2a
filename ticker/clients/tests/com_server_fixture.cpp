// The fixture of the COM client tests: a quellmar registered as a COM server in a private folder
// (its registry, object folder and application data), a client run against it, and its end.
//
//   com_server_fixture setup FOLDER QUELLMAR
//       Makes FOLDER (and its object folder) anew, points the private registry's "Common AppData" into it and registers
//       QUELLMAR there (--RegServer).
//   com_server_fixture run FOLDER QUELLMAR [--flat-after PASSES [--memory-allowance KIB]] -- PROGRAM ARGUMENTS...
//       Runs the client with the private folders (and no service manager in its environment),
//       its output in FOLDER/client.out and then on standard output; checks that the client's
//       activation started a quellmar of the folder, and ends every such quellmar afterwards.
//       With --flat-after, the client is a load program writing one "control22->" line per
//       pass: the server's resident memory and descriptors are read after PASSES passes and
//       again when the client has ended, and must not have grown beyond a small allowance
//       (for the memory KIB, 12 MiB when not given).
//       The client's exit code, or 1 when a check failed; the client is killed after
//       $COM_FIXTURE_TIME_LIMIT seconds (300 when unset).
//   com_server_fixture cleanup FOLDER QUELLMAR
//       Ends every quellmar of the folder that still runs and unregisters QUELLMAR
//       (--UnregServer); 1 when a server would not end or the class stayed registered.
//
// The object folder is /tmp/com-fixture-<hash of FOLDER>, where socket paths are short enough;
// everything else stays in FOLDER. Only processes of the built QUELLMAR whose environment names
// that object folder are ended, by their ids.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pal/registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
typedef std::chrono::steady_clock clock_type;

const char* const quellmars_class_key = "CLSID\\{8D3F2A61-0C57-4B9E-A1D4-2E6C9F07B315}";

// Resident memory may grow this much between the two readings of a load run unless the run
// names its own bound: the groups the load leaves in the service and the allocator's own slack.
const long default_memory_allowance_kib = 12 * 1024;
// Descriptors may differ by the hub connections being made at either reading.
const int descriptor_allowance = 4;

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The object folder goes where its paths are short: a class's socket path, with the suffix of
// the name it is bound under first, has to fit a Unix socket address (108 bytes).
std::string short_object_folder(std::string const& root) {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/com-fixture-%016zx", std::hash<std::string>()(root));
    return name;
}

struct folders {
    std::string root, registry, objects, app_data;
    explicit folders(std::string const& folder)
        : root(fs::absolute(folder).lexically_normal().string()),
          registry(root + "/registry"),
          objects(short_object_folder(root)),
          app_data(root + "/appdata") {}

    // The environment every program of the fixture runs in.
    void enter() const {
        ::setenv("PAL_REGISTRY_DIR", registry.c_str(), 1);
        ::setenv("PAL_OBJECT_DIR", objects.c_str(), 1);
        ::unsetenv("INVOCATION_ID");
        ::unsetenv("PAL_SERVICE");
    }
};

// Runs a program with its output in the file; its exit code, or -1 when it could not run or
// was killed after `limit`.
int run_program(std::vector<std::string> words, std::string const& output, std::chrono::seconds limit) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        ::close(out);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (clock_type::now() > deadline) {
            std::cerr << words[0] << " did not end within " << limit.count() << " s; killed\n";
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The quellmar processes of the folder: the service program that the built launcher runs, with its
// object folder.
std::vector<pid_t> servers_of(folders const& place, std::string const& program) {
    const fs::path service_program = fs::path(program).parent_path() / QUELLMAR_SERVICE_PROGRAM_NAME;
    std::vector<pid_t> found;
    const std::string wanted = "PAL_OBJECT_DIR=" + place.objects;
    std::error_code failed;
    for (auto const& entry : fs::directory_iterator("/proc", failed)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) != service_program) continue;
        const std::string environment = '\0' + file_text((entry.path() / "environ").string());
        if (environment.find('\0' + wanted + '\0') == std::string::npos) continue;
        const std::string status = file_text((entry.path() / "stat").string());
        const std::size_t state = status.rfind(") ");
        if (state == std::string::npos || status[state + 2] == 'Z' || status[state + 2] == 'X') continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Ends the folder's servers: SIGTERM, then SIGKILL after 20 s; reaps those that are our children.
// Whether none is left.
bool end_servers(folders const& place, std::string const& program) {
    const std::vector<pid_t> running = servers_of(place, program);
    for (pid_t id : running) ::kill(id, SIGTERM);
    for (int signal_number : {SIGTERM, SIGKILL}) {
        if (signal_number == SIGKILL)
            for (pid_t id : servers_of(place, program)) ::kill(id, SIGKILL);
        const auto deadline = clock_type::now() + std::chrono::seconds(20);
        while (clock_type::now() < deadline) {
            int status = 0;
            while (::waitpid(-1, &status, WNOHANG) > 0) {}
            if (servers_of(place, program).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return servers_of(place, program).empty();
}

bool class_registered() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, quellmars_class_key, 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

int setup(folders const& place, std::string const& program) {
    std::error_code ignored;
    fs::remove_all(place.root, ignored);
    fs::remove_all(place.objects, ignored);
    fs::create_directories(place.app_data);
    place.enter();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0 ||
        RegSetValueExA(key, "Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(place.app_data.c_str()),
                       static_cast<DWORD>(place.app_data.size() + 1)) != 0) {
        std::cerr << "could not set the private registry's Common AppData\n";
        return 1;
    }
    RegCloseKey(key);
    const std::string output = place.root + "/register.out";
    const int code = run_program({program, "--RegServer"}, output, std::chrono::seconds(60));
    std::cout << file_text(output);
    if (code != 0 || !class_registered()) {
        std::cerr << "--RegServer ended with " << code << (class_registered() ? "" : "; the class is not registered")
                  << "\n";
        return 1;
    }
    return 0;
}

// The server's resident memory in KiB and its open descriptors; false when it has gone.
bool read_usage(pid_t id, long& resident_kib, int& descriptors) {
    const std::string status = file_text("/proc/" + std::to_string(id) + "/status");
    const std::size_t at = status.find("VmRSS:");
    if (at == std::string::npos) return false;
    resident_kib = std::strtol(status.c_str() + at + 6, nullptr, 10);
    descriptors = 0;
    std::error_code failed;
    for (auto const& entry : fs::directory_iterator("/proc/" + std::to_string(id) + "/fd", failed)) {
        (void)entry;
        ++descriptors;
    }
    return !failed;
}

std::size_t count_of(std::string const& text, std::string const& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

int run(folders const& place, std::string const& program, long flat_after, long memory_allowance_kib,
        std::vector<std::string> client) {
    place.enter();
    // Servers the client starts are orphaned when it ends; they become ours, so we can reap them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    long limit_seconds = 300;
    if (const char* limit = std::getenv("COM_FIXTURE_TIME_LIMIT")) limit_seconds = std::atol(limit);
    const std::string output = place.root + "/client.out";
    std::vector<char*> argv;
    for (std::string& word : client) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        ::close(out);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    bool failed = false;
    long first_kib = -1;
    int first_descriptors = -1;
    pid_t server = 0;
    int exit_code = -1;
    const auto deadline = clock_type::now() + std::chrono::seconds(limit_seconds);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (clock_type::now() > deadline) {
            std::cerr << client[0] << " did not end within " << limit_seconds << " s; killed\n";
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            failed = true;
            break;
        }
        if (flat_after >= 0 && first_kib < 0 &&
            count_of(file_text(output), "control22->") >= static_cast<std::size_t>(flat_after)) {
            const std::vector<pid_t> servers = servers_of(place, program);
            if (servers.size() == 1 && read_usage(servers[0], first_kib, first_descriptors)) server = servers[0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cout << file_text(output) << std::flush;

    const std::vector<pid_t> servers = servers_of(place, program);
    if (servers.size() != 1) {
        std::cerr << "the client's activation left " << servers.size() << " quellmar processes of the folder, not 1\n";
        failed = true;
    }
    if (flat_after >= 0) {
        long last_kib = 0;
        int last_descriptors = 0;
        if (server == 0 || !read_usage(server, last_kib, last_descriptors)) {
            std::cerr << "the server could not be read after " << flat_after << " passes and at the end\n";
            failed = true;
        } else {
            std::cout << "server " << server << " after " << flat_after << " passes: " << first_kib << " KiB resident, "
                      << first_descriptors << " descriptors; at the end (" << count_of(file_text(output), "control22->")
                      << " passes): " << last_kib << " KiB, " << last_descriptors << " descriptors\n";
            if (last_kib - first_kib > memory_allowance_kib) {
                std::cerr << "the server's resident memory grew by " << last_kib - first_kib << " KiB, more than "
                          << memory_allowance_kib << " KiB\n";
                failed = true;
            }
            if (last_descriptors - first_descriptors > descriptor_allowance) {
                std::cerr << "the server's descriptors grew by " << last_descriptors - first_descriptors << "\n";
                failed = true;
            }
        }
    }
    if (!end_servers(place, program)) {
        std::cerr << "a quellmar of the folder did not end\n";
        failed = true;
    }
    if (exit_code != 0) return exit_code > 0 ? exit_code : 1;
    return failed ? 1 : 0;
}

int cleanup(folders const& place, std::string const& program) {
    place.enter();
    int result = 0;
    if (!end_servers(place, program)) {
        std::cerr << "a quellmar of the folder did not end\n";
        result = 1;
    }
    std::error_code missing;
    if (!fs::exists(place.registry, missing)) return result;
    const std::string output = place.root + "/unregister.out";
    const int code = run_program({program, "--UnregServer"}, output, std::chrono::seconds(60));
    std::cout << file_text(output);
    if (code != 0 || class_registered()) {
        std::cerr << "--UnregServer ended with " << code
                  << (class_registered() ? "; the class is still registered" : "") << "\n";
        result = 1;
    }
    fs::remove_all(place.objects, missing);
    return result;
}

int usage() {
    std::cerr
        << "usage: com_server_fixture setup|cleanup FOLDER QUELLMAR\n"
           "       com_server_fixture run FOLDER QUELLMAR [--flat-after PASSES [--memory-allowance KIB]] -- PROGRAM "
           "ARGUMENTS...\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) return usage();
    const std::string command = argv[1];
    const folders place(argv[2]);
    const std::string program = fs::canonical(argv[3]).string();
    if (command == "setup") return setup(place, program);
    if (command == "cleanup") return cleanup(place, program);
    if (command != "run") return usage();
    long flat_after = -1;
    long memory_allowance_kib = default_memory_allowance_kib;
    int next = 4;
    if (next + 1 < argc && std::strcmp(argv[next], "--flat-after") == 0) {
        flat_after = std::atol(argv[next + 1]);
        next += 2;
        if (next + 1 < argc && std::strcmp(argv[next], "--memory-allowance") == 0) {
            memory_allowance_kib = std::atol(argv[next + 1]);
            next += 2;
        }
    }
    if (next >= argc || std::strcmp(argv[next], "--") != 0 || next + 1 >= argc) return usage();
    return run(place, program, flat_after, memory_allowance_kib,
               std::vector<std::string>(argv + next + 1, argv + argc));
}
