#include "named/object_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "named/object_folder.h"

namespace {

const char mark_words[] = "named object ";
// The words, three numbers and an encoded object name of at most longest_object_name characters.
const off_t longest_mark = 4096;

// kind_of_word inverts this mapping by trying every kind, so both must use the same words; the
// empty result for a value outside the enum is never matched there.
const char* kind_word(pal::object_kind kind) {
    switch (kind) {
    case pal::object_kind::event: return "event";
    case pal::object_kind::mapping: return "mapping";
    case pal::object_kind::mutex: return "mutex";
    case pal::object_kind::semaphore: return "semaphore";
    }
    return "";
}

bool kind_of_word(const char* word, pal::object_kind& kind) {
    for (pal::object_kind candidate :
         {pal::object_kind::event, pal::object_kind::mapping, pal::object_kind::mutex, pal::object_kind::semaphore})
        if (std::strcmp(word, kind_word(candidate)) == 0) {
            kind = candidate;
            return true;
        }
    return false;
}

// Up to `limit` bytes from the start of the file; false on a read error.
bool read_start(int descriptor, char* bytes, std::size_t limit, std::size_t& got) {
    got = 0;
    while (got < limit) {
        // Reading at offset `got` starts at the file's beginning whatever the descriptor's
        // position; EINTR retries, and 0 means end of file, so `got` may end below `limit`.
        const ssize_t step = ::pread(descriptor, bytes + got, limit - got, static_cast<off_t>(got));
        if (step < 0 && errno == EINTR) continue;
        if (step < 0) return false;
        if (step == 0) break;
        got += static_cast<std::size_t>(step);
    }
    return true;
}

}  // namespace

namespace pal {

bool stale_companion(int folder, const std::string& name, bool mark) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO;
    // any failure answers false, so the caller leaves the name alone.
    const int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat status;
    // A mark may be up to longest_mark bytes; an owner file is one byte.
    bool stale = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
                 status.st_uid == ::geteuid() && status.st_size <= (mark ? longest_mark : 1);
    if (stale && mark) {
        // Sized without mark_words' terminating NUL, so only the phrase's own bytes are compared.
        char start[sizeof mark_words - 1];
        std::size_t got = 0;
        stale = read_start(descriptor, start, sizeof start, got) && got == sizeof start &&
                std::memcmp(start, mark_words, sizeof start) == 0;
    }
    ::close(descriptor);
    return stale;
}

int make_companion(int folder, const std::string& name, mode_t mode, bool mark) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int descriptor =
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        // O_EXCL makes an existing file fail with EEXIST instead of being opened; any other
        // failure returns with its own errno.
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
        // A stale leftover is unlinked and the loop makes a second attempt; a second EEXIST, a
        // live file or a failed unlink all end as EACCES.
        if (attempt > 0 || !stale_companion(folder, name, mark) || ::unlinkat(folder, name.c_str(), 0) != 0) break;
    }
    errno = EACCES;
    return -1;
}

bool write_object_mark(int mark, const object_mark& what) {
    char text[longest_mark];
    // For a mutex on device 2049 with inode 17, owner inode 18 and name "a", this formats "named
    // object mutex 2049 17 18 a\n".
    const int length = std::snprintf(text, sizeof text, "%s%s %" PRIuMAX " %" PRIuMAX " %" PRIuMAX " %s\n", mark_words,
                                     kind_word(what.kind), static_cast<std::uintmax_t>(what.device),
                                     static_cast<std::uintmax_t>(what.inode),
                                     static_cast<std::uintmax_t>(what.owner_inode), what.name.c_str());
    // A truncated result makes length reach sizeof text, and is refused so that a cut mark is
    // never written.
    if (length <= 0 || length >= static_cast<int>(sizeof text)) {
        errno = EINVAL;
        return false;
    }
    for (int written = 0; written < length;) {
        // Each step writes at the offset reached so far; a zero-byte step ends with false and
        // leaves errno as the call set it.
        const ssize_t step = ::pwrite(mark, text + written, static_cast<std::size_t>(length - written), written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) return false;
        written += static_cast<int>(step);
    }
    return true;
}

bool read_object_mark(int folder, const std::string& file_name, const struct stat& status, object_mark& mark,
                      struct stat& mark_status) {
    if (status.st_nlink != 1) return false;
    const std::string name = file_name + mark_suffix;
    const int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    char text[longest_mark];
    std::size_t got = 0;
    // The mark must be owned by the same uid as the object's file; one byte is kept free for the
    // NUL stored at text[got].
    const bool read = ::fstat(descriptor, &mark_status) == 0 && S_ISREG(mark_status.st_mode) &&
                      mark_status.st_nlink == 1 && mark_status.st_uid == status.st_uid &&
                      read_start(descriptor, text, sizeof text - 1, got);
    ::close(descriptor);
    if (!read) return false;
    text[got] = '\0';
    char word[16];
    std::uintmax_t device = 0, inode = 0, owner_inode = 0;
    int used = 0;
    // %15s bounds the kind word to its 16-byte buffer, and %n records how far the three numbers
    // reached. In "mutex 2049 17 18 a\n", used covers "mutex 2049 17 18", so rest points at "
    // a\n".
    if (std::strncmp(text, mark_words, sizeof mark_words - 1) != 0 ||
        std::sscanf(text + sizeof mark_words - 1, "%15s %" SCNuMAX " %" SCNuMAX " %" SCNuMAX "%n", word, &device,
                    &inode, &owner_inode, &used) != 4 ||
        used == 0 || !kind_of_word(word, mark.kind))
        return false;
    // Then the encoded object name (none in an older build's mark of a short name), and the
    // line's end.
    const char* rest = text + sizeof mark_words - 1 + static_cast<std::size_t>(used);
    mark.name.clear();
    if (*rest == ' ') {
        std::size_t length = 0;
        while (pal::is_encoded_name_byte(static_cast<unsigned char>(rest[1 + length]))) ++length;
        if (length == 0) return false;
        mark.name.assign(rest + 1, length);
        rest += 1 + length;
    }
    // strcmp demands exactly one newline after the name, so any trailing bytes reject the mark.
    if (std::strcmp(rest, "\n") != 0) return false;
    mark.device = static_cast<dev_t>(device);
    mark.inode = static_cast<ino_t>(inode);
    mark.owner_inode = static_cast<ino_t>(owner_inode);
    // The parsed fields are stored in mark even when this comparison fails.
    return mark.device == status.st_dev && mark.inode == status.st_ino;
}

}  // namespace pal
