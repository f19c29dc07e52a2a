/*
 * Implements CreateFile, ReadFile, WriteFile, SetFilePointerEx, SetEndOfFile and CancelIo over
 * POSIX descriptors. create_file opens the descriptor through open_file, accepts only regular
 * files and character devices, wraps the descriptor in a file_object and enters it in the handle
 * table. The other calls look the handle up and run the request on the calling thread. An
 * OVERLAPPED carries an explicit offset; a handle opened with FILE_FLAG_OVERLAPPED requires one
 * and completes it at once. create_file sets the last error even on success.
 */
#include "pal/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "errors/errno_mapping.h"
#include "kernel/kernel_object.h"
#include "io/overlapped_object.h"
#include "pal/errors.h"
#include "pal/utf16.h"
#include "errors/path_errors.h"

namespace {

// An open file. Requests run on the calling thread at once: a file handle never has one
// pending. The mutex keeps the descriptor open while a request uses it.
class file_object : public pal::overlapped_object {
public:
    // The object takes ownership of the descriptor; its destructor closes it unless
    // on_handle_closed already has.
    file_object(int descriptor, bool overlapped) : descriptor_(descriptor), overlapped_(overlapped) {}
    ~file_object() override {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    BOOL read(void* buffer, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) override {
        return transfer(buffer, size, transferred, overlapped, false);
    }
    BOOL write(const void* data, DWORD size, DWORD* transferred, OVERLAPPED* overlapped) override {
        return transfer(const_cast<void*>(data), size, transferred, overlapped, true);
    }
    // Nothing is ever pending on a file handle, so there is nothing to cancel.
    BOOL cancel_io() override { return TRUE; }

    // The position and the end of the file, as SetFilePointerEx and SetEndOfFile move them.
    BOOL seek(std::int64_t distance, DWORD method, std::int64_t* position) {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // method indexes whence directly, so only FILE_BEGIN, FILE_CURRENT and FILE_END may pass
        // this check.
        if (method > FILE_END) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        pal::lock_guard lock(mutex_);
        const off_t moved = ::lseek(descriptor_, static_cast<off_t>(distance), whence[method]);
        if (moved < 0) {
            // Once the handle is closed, the descriptor is -1 and lseek fails with EBADF; a
            // negative target fails with EINVAL.
            SetLastError(errno == EBADF ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (position != nullptr) *position = moved;
        return TRUE;
    }
    BOOL end_at_position() {
        pal::lock_guard lock(mutex_);
        // The file is cut or extended to the current position.
        const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
        if (position < 0 || ::ftruncate(descriptor_, position) != 0) {
            // A descriptor open for reading only refuses with EBADF or EINVAL: Windows says 5.
            SetLastError(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : pal::win32_error_from_errno(errno));
            return FALSE;
        }
        return TRUE;
    }

    // Closes under the mutex, so a request that already holds it finishes first, and any later
    // request sees -1 and fails with ERROR_INVALID_HANDLE.
    void on_handle_closed() override {
        pal::lock_guard lock(mutex_);
        ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    BOOL transfer(void* buffer, DWORD size, DWORD* transferred, OVERLAPPED* overlapped, bool writing) {
        if (transferred != nullptr) *transferred = 0;
        // A handle opened with FILE_FLAG_OVERLAPPED needs an OVERLAPPED on every request.
        if (overlapped_ && overlapped == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        HANDLE event = nullptr;
        DWORD done = 0;
        {
            pal::lock_guard lock(mutex_);
            if (descriptor_ < 0) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            const bool at_offset = overlapped != nullptr;
            // The 64-bit offset puts OffsetHigh above Offset: OffsetHigh 1 and Offset 16 give
            // 4294967312.
            const off_t offset = at_offset
                                     ? static_cast<off_t>((static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) |
                                                          overlapped->Offset)
                                     : 0;
            DWORD error = 0;
            char* bytes = static_cast<char*>(buffer);
            // A write goes on until every byte is written; a read takes what one call gives.
            do {
                ssize_t result;
                // Without an OVERLAPPED the descriptor's own position is used and advanced; with
                // one, pread and pwrite leave that position unchanged.
                if (writing)
                    result = at_offset ? ::pwrite(descriptor_, bytes + done, size - done, offset + done)
                                       : ::write(descriptor_, bytes + done, size - done);
                else
                    result = at_offset ? ::pread(descriptor_, bytes, size, offset) : ::read(descriptor_, bytes, size);
                if (result < 0) {
                    // An interrupted call is retried: continue goes to the loop test, and nothing
                    // has been added to done.
                    if (errno == EINTR) continue;
                    // The descriptor is open, so EBADF means the handle lacks the access: Windows
                    // refuses a write on a read-only handle, and a read on a write-only one, with 5.
                    error =
                        errno == EISDIR || errno == EBADF ? ERROR_ACCESS_DENIED : pal::win32_error_from_errno(errno);
                    break;
                }
                done += static_cast<DWORD>(result);
                // A read returns after one call, so a short read succeeds with fewer bytes.
                if (!writing) break;
            } while (done < size);
            // Only a read at an explicit offset reports end of file as ERROR_HANDLE_EOF; a plain
            // read at the end succeeds with 0 bytes.
            if (error == 0 && !writing && done == 0 && size > 0 && at_offset) error = ERROR_HANDLE_EOF;
            if (error != 0) {
                // A request that fails at once queues no packet.
                if (overlapped != nullptr) overlapped->Internal = error;
                SetLastError(error);
                return FALSE;
            }
            if (overlapped != nullptr) {
                // For an overlapped handle, finish_at_once_locked takes the result and yields the
                // event to signal. Otherwise the OVERLAPPED gets status 0 and the byte count, and
                // its own event is the one signalled.
                if (overlapped_) {
                    event = finish_at_once_locked(overlapped, 0, done);
                } else {
                    overlapped->Internal = 0;
                    overlapped->InternalHigh = done;
                    event = overlapped->hEvent;
                }
            }
        }
        // Signalled after the mutex is released, so no waiter wakes while the request still holds
        // the descriptor lock; without an OVERLAPPED, event stays nullptr.
        pal::signal_request_event(event);
        if (transferred != nullptr) *transferred = done;
        return TRUE;
    }

    int descriptor_ GUARDED_BY(mutex_);
    const bool overlapped_;
};

// Opens with O_CREAT|O_EXCL first where the disposition may create, so that the outcome tells
// whether the file existed. -1 with errno on failure.
int open_file(const char* name, int access, DWORD disposition, mode_t mode, bool& existed) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no peer, and create_file clears it
    // once the file's type is checked. O_NOCTTY keeps a terminal device from becoming the
    // controlling terminal.
    const int common = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    existed = false;
    switch (disposition) {
    case CREATE_NEW: return ::open(name, common | O_CREAT | O_EXCL, mode);
    // OPEN_EXISTING and TRUNCATE_EXISTING succeed only on an existing file, so existed is set
    // before the try.
    case OPEN_EXISTING: existed = true; return ::open(name, common);
    case TRUNCATE_EXISTING: existed = true; return ::open(name, common | O_TRUNC);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // The file may come or go between the two tries; a few rounds settle it.
        for (int round = 0; round < 8; ++round) {
            int descriptor = ::open(name, common | O_CREAT | O_EXCL, mode);
            if (descriptor >= 0 || errno != EEXIST) return descriptor;
            descriptor = ::open(name, common | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
            if (descriptor >= 0) {
                existed = true;
                return descriptor;
            }
            // ENOENT means the file vanished between the two tries, and any other error ends the
            // attempt; after 8 rounds errno is still ENOENT from the last try.
            if (errno != ENOENT) return -1;
        }
        return -1;
    default: errno = EINVAL; return -1;
    }
}

// New files get `mode` under the umask, or exactly `mode` when it is `exact`.
HANDLE create_file(const char* name, DWORD desired_access, DWORD disposition, DWORD flags, mode_t mode = 0666,
                   bool exact = false) {
    const bool reading = (desired_access & GENERIC_READ) != 0;
    const bool writing = (desired_access & GENERIC_WRITE) != 0;
    // The disposition must lie in the range from CREATE_NEW to TRUNCATE_EXISTING, and truncating
    // needs write access.
    if (name == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !writing)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Access with neither GENERIC_READ nor GENERIC_WRITE still opens read-only.
    const int access = writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool existed = false;
    int descriptor = open_file(name, access, disposition, mode, existed);
    if (descriptor < 0) {
        int error = errno;
        // EEXIST, EISDIR and ENXIO get Windows codes of their own here. ENOENT is split into file
        // or path not found by whether the folder on the way exists.
        if (error == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else if (error == EISDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else if (error == ENXIO)
            SetLastError(ERROR_NOT_SUPPORTED);  // a pipe without a reader
        else if (error == ENOENT)
            SetLastError(pal::missing_path_error(name));
        else
            pal::set_last_error_from_errno(error);
        return INVALID_HANDLE_VALUE;
    }
    // Only regular files and devices: a pipe could raise SIGPIPE, a directory holds no data.
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        pal::set_last_error_from_errno(errno);
        ::close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
        ::close(descriptor);
        SetLastError(S_ISDIR(status.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // Widening within `mode` only: the file never had more than that.
    if (exact && !existed && ::fchmod(descriptor, mode) != 0) {
        // The umask's narrower mode stays.
    }
    HANDLE handle;
    try {
        // The object takes the descriptor here; only a failed allocation leaves it to be closed
        // below.
        handle = pal::insert_handle(std::make_shared<file_object>(descriptor, (flags & FILE_FLAG_OVERLAPPED) != 0));
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    const bool reports_existence = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // Only CREATE_ALWAYS and OPEN_ALWAYS report an existing file with ERROR_ALREADY_EXISTS. Every
    // other success leaves ERROR_SUCCESS, even OPEN_EXISTING.
    SetLastError(reports_existence && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD desired_access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string narrow;
    try {
        // The name is converted to UTF-8; the share mode, security attributes and template are
        // ignored.
        narrow = pal::utf16_to_utf8(name);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return create_file(narrow.c_str(), desired_access, creation_disposition, flags_and_attributes);
}

HANDLE CreateFileA(LPCSTR name, DWORD desired_access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE) {
    return create_file(name, desired_access, creation_disposition, flags_and_attributes);
}

HANDLE pal::create_file_with_mode(LPCSTR name, DWORD desired_access, DWORD creation_disposition,
                                  DWORD flags_and_attributes, unsigned mode) {
    // Only read and write bits survive, so 0775 becomes 0664, which a new file then gets in full
    // even under a umask of 022.
    return create_file(name, desired_access, creation_disposition, flags_and_attributes, mode & 0666, true);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD transferred, LPOVERLAPPED overlapped) {
    std::shared_ptr<pal::overlapped_object> object = pal::find_object_as<pal::overlapped_object>(file);
    if (!object) return FALSE;
    return object->read(buffer, size, transferred, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD transferred, LPOVERLAPPED overlapped) {
    std::shared_ptr<pal::overlapped_object> object = pal::find_object_as<pal::overlapped_object>(file);
    if (!object) return FALSE;
    return object->write(data, size, transferred, overlapped);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position, DWORD method) {
    std::shared_ptr<file_object> object = pal::find_object_as<file_object>(file);
    if (!object) {
        // A failed lookup is reported here as ERROR_INVALID_HANDLE.
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::int64_t position = 0;
    if (!object->seek(distance.QuadPart, method, &position)) return FALSE;
    if (new_position != nullptr) new_position->QuadPart = position;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    std::shared_ptr<file_object> object = pal::find_object_as<file_object>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->end_at_position();
}

BOOL CancelIo(HANDLE file) {
    std::shared_ptr<pal::overlapped_object> object = pal::find_object_as<pal::overlapped_object>(file);
    if (!object) return FALSE;
    return object->cancel_io();
}
