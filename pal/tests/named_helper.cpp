// The second process of the named-object tests: it runs its arguments as steps, in order, on
// named objects of the object folder that PAL_OBJECT_DIR names.
//   event=NAME | mutex=NAME | semaphore=NAME | mapping=NAME:SIZE   open or create (everyone access)
//   reading=NAME:SIZE    opens or creates a mapping for reading alone (PAGE_READONLY, FILE_MAP_READ)
//   existed=0|1          the last open found the object held already (exit 5 otherwise)
//   error=N              the last open failed with the error N (exit 10 otherwise); an open that
//                        fails goes on only when this step follows it
//   as=UID:GID[:G,...]   becomes that account, with those further groups (exit 9 when it cannot)
//   set | reset          the event;  signalled  waits up to two minutes for it (exit 4 otherwise)
//   lock | unlock        the mutex (exit 4 when it cannot be taken or released)
//   abandoned            takes the mutex, which must be reported abandoned (exit 8 otherwise,
//                        also when it is not had within ten seconds)
//   write=OFFSET:TEXT    into the mapping;  expect=OFFSET:TEXT  exit 3 unless the mapping holds it
//   touch=PATH           creates PATH;  await=PATH  waits up to two minutes for it (exit 6 otherwise)
//   hold                 sleeps until killed (at most two minutes)
//   folder=PATH          exit 11 unless the object folder in use is PATH
//   mode=PATH:OCTAL      exit 12 unless PATH is this account's and has that mode
//   fill=PATH            writes PATH until its file system is full (exit 13 when it cannot)
//   absent=PATH          exit 14 when PATH exists
//   errors=PATH          the standard error stream goes to PATH from here on
//   take=COUNT           plays the reader of a slot hand-over COUNT times: waits until the event
//                        is reset, reads the number at the mapping's start, sets the event;
//                        exit 7 when a number comes twice or out of turn, 4 on a time-out
// Ends with 0 after the last step, 2 for a step it does not know or an object it cannot open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "pal/windows.h"
#include "support/become_account.h"
#include "support/fill_file_system.h"

namespace {

const auto patience = std::chrono::minutes(2);

bool file_exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool starts_with(const std::string& text, const char* prefix, std::string& rest) {
    const std::size_t length = std::strlen(prefix);
    if (text.compare(0, length, prefix) != 0) return false;
    rest = text.substr(length);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES everyone{sizeof(SECURITY_ATTRIBUTES), &descriptor, TRUE};

    HANDLE event = nullptr;
    HANDLE mutex = nullptr;
    HANDLE semaphore = nullptr;
    HANDLE mapping = nullptr;
    char* view = nullptr;
    DWORD last_open_error = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        std::string rest;
        // A failed open goes on to an error step that follows it.
        const bool failure_checked = i + 1 < argc && std::strncmp(argv[i + 1], "error=", 6) == 0;
        if (starts_with(step, "event=", rest)) {
            event = CreateEventA(&everyone, TRUE, FALSE, rest.c_str());
            last_open_error = GetLastError();
            if (event == nullptr && !failure_checked) return 2;
        } else if (starts_with(step, "mutex=", rest)) {
            mutex = CreateMutexA(&everyone, FALSE, rest.c_str());
            last_open_error = GetLastError();
            if (mutex == nullptr && !failure_checked) return 2;
        } else if (starts_with(step, "semaphore=", rest)) {
            semaphore = CreateSemaphoreA(&everyone, 0, 64, rest.c_str());
            last_open_error = GetLastError();
            if (semaphore == nullptr && !failure_checked) return 2;
        } else if (starts_with(step, "mapping=", rest) || starts_with(step, "reading=", rest)) {
            const bool writes = step[0] == 'm';
            const std::size_t colon = rest.find(':');
            const DWORD size = static_cast<DWORD>(std::strtoul(rest.substr(colon + 1).c_str(), nullptr, 10));
            mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone, writes ? PAGE_READWRITE : PAGE_READONLY, 0,
                                         size, rest.substr(0, colon).c_str());
            last_open_error = GetLastError();
            if (mapping == nullptr && !failure_checked) return 2;
            if (mapping != nullptr) {
                const DWORD access = writes ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
                view = static_cast<char*>(MapViewOfFile(mapping, access, 0, 0, 0));
                if (view == nullptr) return 2;
            }
        } else if (starts_with(step, "existed=", rest)) {
            const bool existed = last_open_error == ERROR_ALREADY_EXISTS;
            if (existed != (rest == "1")) return 5;
        } else if (starts_with(step, "error=", rest)) {
            if (last_open_error != std::strtoul(rest.c_str(), nullptr, 10)) return 10;
        } else if (starts_with(step, "as=", rest)) {
            if (!become_account(rest)) return 9;
        } else if (step == "set") {
            if (!SetEvent(event)) return 4;
        } else if (step == "reset") {
            if (!ResetEvent(event)) return 4;
        } else if (step == "signalled") {
            if (WaitForSingleObject(event, 120000) != WAIT_OBJECT_0) return 4;
        } else if (step == "lock") {
            const DWORD outcome = WaitForSingleObject(mutex, 120000);
            if (outcome != WAIT_OBJECT_0 && outcome != WAIT_ABANDONED) return 4;
        } else if (step == "abandoned") {
            if (WaitForSingleObject(mutex, 10000) != WAIT_ABANDONED) return 8;
        } else if (step == "unlock") {
            if (!ReleaseMutex(mutex)) return 4;
        } else if (starts_with(step, "write=", rest) || starts_with(step, "expect=", rest)) {
            const std::size_t colon = rest.find(':');
            const std::size_t offset = std::strtoul(rest.substr(0, colon).c_str(), nullptr, 10);
            const std::string text = rest.substr(colon + 1);
            if (step[0] == 'w')
                std::memcpy(view + offset, text.data(), text.size());
            else if (std::memcmp(view + offset, text.data(), text.size()) != 0)
                return 3;
        } else if (starts_with(step, "touch=", rest)) {
            std::ofstream(rest.c_str()) << "ready";
        } else if (starts_with(step, "await=", rest)) {
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (!file_exists(rest)) {
                if (std::chrono::steady_clock::now() > deadline) return 6;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (starts_with(step, "take=", rest)) {
            const unsigned long count = std::strtoul(rest.c_str(), nullptr, 10);
            for (unsigned long expected = 0; expected < count; ++expected) {
                const auto deadline = std::chrono::steady_clock::now() + patience;
                while (WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
                    if (std::chrono::steady_clock::now() > deadline) return 4;
                unsigned long taken = 0;
                std::memcpy(&taken, view, sizeof taken);
                if (taken != expected) return 7;
                if (!SetEvent(event)) return 4;
            }
        } else if (starts_with(step, "folder=", rest)) {
            if (pal::named_object_folder() != rest) return 11;
        } else if (starts_with(step, "mode=", rest)) {
            const std::size_t colon = rest.rfind(':');
            struct stat status;
            if (::lstat(rest.substr(0, colon).c_str(), &status) != 0 || status.st_uid != ::geteuid() ||
                (status.st_mode & 07777) != std::strtoul(rest.substr(colon + 1).c_str(), nullptr, 8))
                return 12;
        } else if (starts_with(step, "fill=", rest)) {
            if (!fill_file_system(rest)) return 13;
        } else if (starts_with(step, "absent=", rest)) {
            if (file_exists(rest)) return 14;
        } else if (starts_with(step, "errors=", rest)) {
            const int errors = ::open(rest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0) return 2;
            ::close(errors);
        } else if (step == "hold") {
            std::this_thread::sleep_for(patience);
        } else {
            std::fprintf(stderr, "pal_named_helper: unknown step %s\n", step.c_str());
            return 2;
        }
    }
    if (view != nullptr) UnmapViewOfFile(view);
    for (HANDLE handle : {event, mutex, semaphore, mapping})
        if (handle != nullptr) CloseHandle(handle);
    return 0;
}
