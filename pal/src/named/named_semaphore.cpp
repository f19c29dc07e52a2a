/*
 * Unnamed semaphores are refused; named ones keep only their file, which open_object and
 * open_held_semaphore find, check and hold with a shared flock, and object_handle turns into a
 * handle.
 */
#include <unistd.h>

#include <memory>
#include <new>

#include "named/object_file.h"
#include "pal/named.h"

namespace {

using pal::object_kind;

class semaphore_object : public pal::kernel_object {
public:
    explicit semaphore_object(std::unique_ptr<pal::object_file> file) : file_(std::move(file)) {}

private:
    std::unique_ptr<pal::object_file> file_;
};

}  // namespace

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCSTR name) {
    // Counts are checked before the name, so initial 3 with maximum 2 fails with
    // ERROR_INVALID_PARAMETER.
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!pal::has_object_name(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        bool existed = false;
        // Runs only when no process held the file, emptying a dead holder's leftover.
        auto truncate = [](pal::object_file& file) { return ::ftruncate(file.descriptor, 0) == 0; };
        std::unique_ptr<pal::object_file> file =
            pal::open_object(object_kind::semaphore, name, attributes, truncate, existed);
        if (!file) return nullptr;
        return pal::object_handle(std::make_shared<semaphore_object>(std::move(file)), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Here a missing name is ERROR_INVALID_PARAMETER, and existed is false, so success leaves
// ERROR_SUCCESS.
HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) {
    if (!pal::has_object_name(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        // An unheld leftover file reads as ERROR_FILE_NOT_FOUND.
        std::unique_ptr<pal::object_file> file = pal::open_held_semaphore(name);
        if (!file) return nullptr;
        return pal::object_handle(std::make_shared<semaphore_object>(std::move(file)), false);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
