/*
 * Maps HANDLE values to shared kernel objects in one process-wide table under a mutex, and gives
 * kernel_object the defaults of an object that cannot be waited on. insert_handle hands out a new
 * value for each object and find_object looks a value up. close_handle takes the entry out of the
 * table and calls on_handle_closed. After that the value no longer resolves, but any holder of the
 * shared_ptr keeps the object alive.
 */
#include "pal/handles.h"

#include <unordered_map>

#include "annotated_mutex.h"
#include "kernel_object.h"
#include "pal/wait.h"

namespace pal {

kernel_object::~kernel_object() = default;
int kernel_object::wait_descriptor() const { return -1; }
bool kernel_object::acquire_for_wait() { return true; }
// By default a wait is refused with WAIT_FAILED and ERROR_INVALID_HANDLE.
DWORD kernel_object::wait_alone(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}
void kernel_object::on_handle_closed() {}

namespace {

struct handle_table {
    pal::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<kernel_object>> objects GUARDED_BY(mutex);
    // Windows handle values are multiples of four; start well clear of 0 and of small
    // integers that could be mistaken for descriptors.
    std::uintptr_t next_value GUARDED_BY(mutex) = 0x1000;
};

handle_table& table() {
    // Never destroyed: handles may be closed by static destructors of other libraries.
    static handle_table* instance = new handle_table;
    return *instance;
}

std::uintptr_t value_of(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

HANDLE insert_handle(std::shared_ptr<kernel_object> object) {
    handle_table& t = table();
    lock_guard lock(t.mutex);
    std::uintptr_t value = t.next_value;
    // Values grow by 4 from 0x1000, so the first handles are 0x1000, 0x1004 and 0x1008.
    t.next_value += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<kernel_object> find_object(HANDLE handle) {
    handle_table& t = table();
    {
        lock_guard lock(t.mutex);
        auto it = t.objects.find(value_of(handle));
        if (it != t.objects.end()) return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

std::shared_ptr<kernel_object> close_handle(HANDLE handle) {
    handle_table& t = table();
    std::shared_ptr<kernel_object> object;
    {
        lock_guard lock(t.mutex);
        auto it = t.objects.find(value_of(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // Called after the table lock is released, so the object's own closing work never runs under
    // the table mutex.
    object->on_handle_closed();
    return object;
}

}  // namespace pal

BOOL CloseHandle(HANDLE handle) { return pal::close_handle(handle) ? TRUE : FALSE; }
