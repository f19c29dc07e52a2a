#include "pal/handles.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "base/annotated_mutex.h"
#include "kernel/kernel_object.h"
#include "thread/thread_owned.h"
#include "pal/wait.h"

namespace pal {

kernel_object::~kernel_object() = default;
int kernel_object::wait_descriptor() const {
    return -1;
}
void kernel_object::begin_poll() {}
void kernel_object::end_poll() {}
int kernel_object::signalled_state() {
    return -1;
}
bool kernel_object::acquire_for_wait() {
    return true;
}
DWORD kernel_object::wait_alone(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}
void kernel_object::on_handle_closed() {}
io_set* kernel_object::attached_io() {
    return nullptr;
}

namespace {

// The table is split into shards by handle value, each with its own lock, so that threads
// using unrelated handles (a loop's sockets and events, another loop's, the I/O thread) do not
// wait for each other.
struct alignas(64) handle_shard {
    pal::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<kernel_object>> objects GUARDED_BY(mutex);
};

const std::size_t shard_count = 64;

struct handle_table {
    handle_shard shards[shard_count];
    // Windows handle values are multiples of four; start well clear of 0 and of small
    // integers that could be mistaken for descriptors.
    std::atomic<std::uintptr_t> next_value{0x1000};

    handle_shard& shard_of(std::uintptr_t value) { return shards[(value >> 2) % shard_count]; }
};

handle_table& table() {
    // Never destroyed: handles may be closed by static destructors of other libraries.
    static handle_table* instance = new handle_table;
    return *instance;
}

std::uintptr_t value_of(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// Counts closed handles: a thread's cache of looked-up handles holds only while it is unchanged.
std::atomic<std::uint64_t> closes{0};

// The handles a thread looked up last, each under its close count. A loop names the same few
// handles in every wait and transfer; a hit takes no lock and touches no shared line. Entries
// are weak: a cached handle keeps nothing alive after its close.
class lookup_cache {
public:
    std::shared_ptr<kernel_object> find(std::uintptr_t value, std::uint64_t closed) {
        if (closed_ != closed) {
            for (entry& e : entries_) e = entry{};
            closed_ = closed;
            return nullptr;
        }
        entry& e = entries_[slot(value)];
        return e.value == value ? e.object.lock() : nullptr;
    }

    void keep(std::uintptr_t value, std::uint64_t closed, const std::shared_ptr<kernel_object>& object) {
        if (closed_ != closed) return;
        entries_[slot(value)] = entry{value, object};
    }

private:
    struct entry {
        std::uintptr_t value = 0;
        std::weak_ptr<kernel_object> object;
    };
    static std::size_t slot(std::uintptr_t value) { return (value >> 2) % slot_count; }

    static const std::size_t slot_count = 16;
    std::uint64_t closed_ = 0;
    entry entries_[slot_count];
};

// The calling thread's cache, made at its first look-up; null while the thread ends (its
// look-ups go to the table).
lookup_cache* recent_cache() {
    return thread_owned<lookup_cache>::get();
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<kernel_object> object) {
    handle_table& t = table();
    const std::uintptr_t value = t.next_value.fetch_add(4, std::memory_order_relaxed);
    handle_shard& shard = t.shard_of(value);
    object->handle_value_ = value;
    lock_guard lock(shard.mutex);
    shard.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<kernel_object> look_up_object(HANDLE handle) {
    const std::uintptr_t value = value_of(handle);
    // Read before the table: a close that ends after this look changes the count, so what the
    // look finds is not kept past the close.
    const std::uint64_t closed = closes.load(std::memory_order_acquire);
    lookup_cache* cache = recent_cache();
    if (cache != nullptr)
        if (std::shared_ptr<kernel_object> cached = cache->find(value, closed)) return cached;
    handle_shard& shard = table().shard_of(value);
    {
        lock_guard lock(shard.mutex);
        auto it = shard.objects.find(value);
        if (it != shard.objects.end()) {
            if (cache != nullptr) cache->keep(value, closed, it->second);
            return it->second;
        }
    }
    return nullptr;
}

std::shared_ptr<kernel_object> find_object(HANDLE handle) {
    std::shared_ptr<kernel_object> object = look_up_object(handle);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<kernel_object> close_handle(HANDLE handle) {
    handle_shard& shard = table().shard_of(value_of(handle));
    std::shared_ptr<kernel_object> object;
    {
        lock_guard lock(shard.mutex);
        auto it = shard.objects.find(value_of(handle));
        if (it == shard.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        object = std::move(it->second);
        shard.objects.erase(it);
    }
    // After the erase: a thread that sees the new count looks in the table again.
    closes.fetch_add(1, std::memory_order_acq_rel);
    object->on_handle_closed();
    return object;
}

}  // namespace pal

BOOL CloseHandle(HANDLE handle) {
    return pal::close_handle(handle) ? TRUE : FALSE;
}
