// A program for the process tests to start: it records what it was given and ends as told.
//   pal_process_helper RECORD ACTION [ARGUMENT...]
// RECORD ("-" for none) receives, each followed by a NUL byte: the working directory, the
// number of open descriptors above standard error, then argv[1] onwards. It is written just
// before the program ends (through a rename, so a reader never sees half of it).
// ACTION: "exit=N" ends with code N; "signal=N" ends by signal N; "await=PATH" waits until
// PATH exists (at most two minutes), then ends with code 0.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

int count_open_descriptors() {
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    int own = ::dirfd(directory);
    int count = 0;
    while (dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        int descriptor = std::atoi(entry->d_name);
        if (descriptor > 2 && descriptor != own) ++count;
    }
    ::closedir(directory);
    return count;
}

void write_record(const char* path, int argc, char** argv) {
    if (std::strcmp(path, "-") == 0) return;
    char directory[4096];
    if (::getcwd(directory, sizeof directory) == nullptr) std::strcpy(directory, "?");
    std::string record;
    record.append(directory).push_back('\0');
    record.append(std::to_string(count_open_descriptors())).push_back('\0');
    for (int i = 1; i < argc; ++i) record.append(argv[i]).push_back('\0');
    std::string temporary = std::string(path) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << record;
    }
    std::rename(temporary.c_str(), path);
}

bool exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RECORD ACTION [ARGUMENT...]\n", argv[0]);
        return 100;
    }
    const std::string action = argv[2];
    if (action.compare(0, 5, "exit=") == 0) {
        write_record(argv[1], argc, argv);
        return std::atoi(action.c_str() + 5);
    }
    if (action.compare(0, 7, "signal=") == 0) {
        write_record(argv[1], argc, argv);
        int signal_number = std::atoi(action.c_str() + 7);
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return 101;
    }
    if (action.compare(0, 6, "await=") == 0) {
        const char* flag = action.c_str() + 6;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!exists(flag) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        write_record(argv[1], argc, argv);
        return exists(flag) ? 0 : 102;
    }
    std::fprintf(stderr, "unknown action %s\n", argv[2]);
    return 100;
}
