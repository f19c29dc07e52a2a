/*
 * Emulates the console calls on a POSIX terminal. Standard handles wrap descriptors 0 to 2 in
 * handle-table objects, and text and colour calls work only when the handle's descriptor is a
 * terminal. Colours and titles become ANSI and OSC escape sequences. One mutex guards the cached
 * handles and the title and serialises terminal writes, so sequences from different threads do not
 * interleave. OutputDebugStringA appends to a file named by an environment variable without
 * disturbing errno, the last error or SIGPIPE handling.
 */
#include "pal/console.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "kernel/kernel_object.h"
#include "pal/errors.h"
#include "pal/handles.h"
#include "pal/system.h"

namespace {

// A standard handle: descriptor 0, 1 or 2, never closed by the layer.
class standard_stream_object : public pal::kernel_object {
public:
    explicit standard_stream_object(int descriptor) : descriptor(descriptor) {}
    const int descriptor;
};

pal::mutex console_mutex;  // guards the handles and the title; serialises terminal writes
HANDLE standard_handles[3] GUARDED_BY(console_mutex) = {};  // by descriptor, made on first use
std::string console_title GUARDED_BY(console_mutex);
bool title_known GUARDED_BY(console_mutex) = false;

// Writes all the bytes; false with errno on failure.
bool write_all(int descriptor, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t step = ::write(descriptor, bytes, length);
        if (step < 0) {
            // An interrupted write is retried and a short write advances and continues, so the
            // loop ends only when every byte is out or write fails.
            if (errno == EINTR) continue;
            return false;
        }
        bytes += step;
        length -= static_cast<std::size_t>(step);
    }
    return true;
}

// The terminal descriptor behind a standard handle, or -1 with the last error 6.
int terminal_of(HANDLE console) {
    // The lookup may set the last error, so it is restored; only the invalid-handle case below
    // changes it.
    const DWORD saved = GetLastError();
    std::shared_ptr<standard_stream_object> stream = pal::find_object_as<standard_stream_object>(console);
    SetLastError(saved);
    // A redirected standard handle is not a console, so it fails here just like a bad handle.
    if (!stream || !::isatty(stream->descriptor)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return stream->descriptor;
}

// The terminal that shows the console's title: standard output, else standard error.
int title_terminal() {
    for (int descriptor : {STDOUT_FILENO, STDERR_FILENO})
        if (::isatty(descriptor)) return descriptor;
    return -1;
}

// The escape sequence for a console attribute.
std::string colour_sequence(WORD attributes) {
    // White text with no intensity and no background bits resets to the terminal default.
    if ((attributes & 0xFFu) == (FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE)) return "\033[0m";
    // ANSI numbers its colours red 1, green 2, blue 4; Windows has blue 1, green 2, red 4.
    auto ansi = [](unsigned red, unsigned green, unsigned blue) {
        return (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0);
    };
    const int foreground =
        ansi(attributes & FOREGROUND_RED, attributes & FOREGROUND_GREEN, attributes & FOREGROUND_BLUE);
    // Intensity picks the bright range: FOREGROUND_RED with FOREGROUND_INTENSITY gives 90 + 1,
    // which is \033[0;91m. A background is emitted only when a background bit is set, on a base of
    // 100 or 40.
    std::string sequence = "\033[0;" + std::to_string(((attributes & FOREGROUND_INTENSITY) ? 90 : 30) + foreground);
    if (attributes & (BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE | BACKGROUND_INTENSITY)) {
        const int background =
            ansi(attributes & BACKGROUND_RED, attributes & BACKGROUND_GREEN, attributes & BACKGROUND_BLUE);
        sequence += ";" + std::to_string(((attributes & BACKGROUND_INTENSITY) ? 100 : 40) + background);
    }
    return sequence + "m";
}

// The title starts as the module path. It is looked up only once, and if the path is unavailable
// or too long the title stays empty.
void ensure_title_known() REQUIRES(console_mutex) {
    if (title_known) return;
    char path[1024];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length > 0 && length < sizeof path) console_title.assign(path, length);
    title_known = true;
}

// Writes to a FIFO or file without ever taking SIGPIPE: the signal is blocked for the write
// and one that the write raised is taken back before it is unblocked.
void write_without_sigpipe(int descriptor, const char* bytes, std::size_t length) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was already pending is left to be delivered; only one raised by this write is
    // taken.
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const bool written = write_all(descriptor, bytes, length);
    if (!written && errno == EPIPE && !already_pending) {
        const struct timespec no_wait = {0, 0};
        // A zero timeout takes the pending signal without waiting, and the call is retried only
        // when interrupted.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

// The handle is cached per descriptor and remade if its object is no longer in the handle table,
// for example after it was closed.
HANDLE GetStdHandle(DWORD which) {
    int descriptor;
    switch (which) {
    case STD_INPUT_HANDLE: descriptor = STDIN_FILENO; break;
    case STD_OUTPUT_HANDLE: descriptor = STDOUT_FILENO; break;
    case STD_ERROR_HANDLE: descriptor = STDERR_FILENO; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    pal::lock_guard lock(console_mutex);
    HANDLE& handle = standard_handles[descriptor];
    // On success the caller's last error is left as it was, even though the lookup may touch it.
    const DWORD saved = GetLastError();
    if (handle == nullptr || !pal::find_object_as<standard_stream_object>(handle)) {
        try {
            handle = pal::insert_handle(std::make_shared<standard_stream_object>(descriptor));
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(saved);
    return handle;
}

BOOL WriteConsoleA(HANDLE console, const void* text, DWORD length, LPDWORD written, LPVOID) {
    // Reported as zero on every failure path.
    if (written != nullptr) *written = 0;
    const int descriptor = terminal_of(console);
    if (descriptor < 0) return FALSE;
    // Null text is accepted only with a zero length.
    if (text == nullptr && length > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The lock covers the whole write, so text from two threads does not interleave with itself or
    // with colour sequences.
    pal::lock_guard lock(console_mutex);
    if (!write_all(descriptor, static_cast<const char*>(text), length)) {
        pal::set_last_error_from_errno(errno);
        return FALSE;
    }
    if (written != nullptr) *written = length;
    return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes) {
    const int descriptor = terminal_of(console);
    if (descriptor < 0) return FALSE;
    const std::string sequence = colour_sequence(attributes);
    pal::lock_guard lock(console_mutex);
    if (!write_all(descriptor, sequence.data(), sequence.size())) {
        pal::set_last_error_from_errno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetConsoleTitleA(LPSTR title, DWORD size) {
    if (title_terminal() < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (title == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    pal::lock_guard lock(console_mutex);
    ensure_title_known();
    // Truncates to leave room for the terminator: with size 5 and title abcdefg it copies abcd and
    // returns 4.
    const std::size_t copied = console_title.size() < size ? console_title.size() : size - 1;
    std::memcpy(title, console_title.data(), copied);
    title[copied] = '\0';
    return static_cast<DWORD>(copied);
}

BOOL SetConsoleTitleA(LPCSTR title) {
    const int descriptor = title_terminal();
    if (descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (title == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string sequence = "\033]0;";
    for (const char* c = title; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F) sequence += *c;
    sequence += '\007';
    pal::lock_guard lock(console_mutex);
    // Stored before the write, so GetConsoleTitleA returns it even if the terminal write fails.
    console_title = title;
    title_known = true;
    if (!write_all(descriptor, sequence.data(), sequence.size())) {
        pal::set_last_error_from_errno(errno);
        return FALSE;
    }
    return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
    const char* target = std::getenv("PAL_DEBUG_OUTPUT");
    // Does nothing unless the variable names a target.
    if (text == nullptr || target == nullptr || *target == '\0') return;
    const int saved_errno = errno;
    const DWORD saved = GetLastError();
    // Opened anew on each call, in append mode. O_NONBLOCK keeps a FIFO with no reader from
    // blocking the open; the open fails instead and the text is dropped.
    const int descriptor = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        write_without_sigpipe(descriptor, text, std::strlen(text));
        ::close(descriptor);
    }
    // errno and the last error are put back, so the call leaves the caller's error state
    // unchanged.
    SetLastError(saved);
    errno = saved_errno;
}
