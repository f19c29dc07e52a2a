#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "named/object_file.h"
#include "pal/named.h"

namespace {

using pal::object_kind;

const std::uint64_t view_alignment = 65536;

class mapping_object : public pal::kernel_object {
public:
    mapping_object(std::unique_ptr<pal::object_file> file, std::uint64_t size, bool writable)
        : file_(std::move(file)), size_(size), writable_(writable) {}

    int descriptor() const { return file_->descriptor; }
    std::uint64_t size() const { return size_; }
    bool writable() const { return writable_; }
    bool named() const { return !file_->name.empty(); }

private:
    std::unique_ptr<pal::object_file> file_;
    std::uint64_t size_;
    bool writable_;
};

// A view of a named mapping as the bus error handler sees it. Another process that may open the
// file may also shrink it, and a view's pages past the file's new end then raise SIGBUS at their
// next access: the handler maps zero pages over the whole view, marks it lost and lets the access
// run again on them, so the process lives and learns of the loss from view_lost.
struct guarded_view {
    std::atomic<std::uintptr_t> start{0};  // 0: a free slot
    std::atomic<std::size_t> length{0};
    std::atomic<bool> lost{false};
};

// The slots, in chunks that are never freed, so the handler may walk them at any moment; they are
// taken and given back under the view table's lock, and only read (and marked lost) by the handler.
struct guarded_chunk {
    guarded_view views[64];
    std::atomic<guarded_chunk*> next{nullptr};
};
guarded_chunk first_chunk;

// What the process did on SIGBUS before this handler was put in front: written under the view
// table's lock into the slot the handler does not read, then published, so the handler never
// reads a half-written action.
struct sigaction previous_bus_actions[2];
std::atomic<int> previous_bus_action_slot{0};
// Set while the handler hands a bus error that is not a view's to the previous handler: a
// handler that was installed after this one and hands back to it would otherwise go round.
std::atomic<bool> handing_on{false};

// Async-signal-safe: atomics, mmap, sigaction and raise only.
void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (guarded_chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (guarded_view& view : chunk->views) {
            const std::uintptr_t start = view.start.load(std::memory_order_acquire);
            const std::size_t length = view.length.load(std::memory_order_acquire);
            // A slot given back and taken again between the two loads pairs one view's start
            // with another's length: such a pair is not used.
            if (start == 0 || view.start.load(std::memory_order_acquire) != start || address - start >= length)
                continue;
            if (::mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE,
                       MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
                break;
            view.lost.store(true, std::memory_order_release);
            return;
        }
    // Not a view's bus error: what the process did before this handler was there, once.
    struct sigaction previous = previous_bus_actions[previous_bus_action_slot.load(std::memory_order_acquire)];
    const bool own_action = previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN;
    if (!own_action && !handing_on.exchange(true)) {
        if ((previous.sa_flags & SA_SIGINFO) != 0)
            previous.sa_sigaction(signal, info, context);
        else
            previous.sa_handler(signal);
        handing_on.store(false);
        return;
    }
    // The default action (a core dump), also when the handlers hand the error round.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, own_action ? &previous : &fallback, nullptr);
    ::raise(signal);
}

// Puts the handler in place at each view, in front of whatever the process (or a host that loads
// it) installed since; the view table's lock is held.
void catch_bus_errors() {
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_bus_error) return;
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    const int next = 1 - previous_bus_action_slot.load(std::memory_order_relaxed);
    previous_bus_actions[next] = current;
    previous_bus_action_slot.store(next, std::memory_order_release);
    ::sigaction(SIGBUS, &action, nullptr);
}

// A free slot for the view, in a new chunk when every slot is taken; the view table's lock is held.
guarded_view* guard_view(std::uintptr_t start, std::size_t length) {
    guarded_chunk* chunk = &first_chunk;
    for (;;) {
        for (guarded_view& view : chunk->views)
            if (view.start.load(std::memory_order_relaxed) == 0) {
                view.lost.store(false, std::memory_order_relaxed);
                view.length.store(length, std::memory_order_relaxed);
                view.start.store(start, std::memory_order_release);
                return &view;
            }
        guarded_chunk* next = chunk->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            next = new guarded_chunk;
            chunk->next.store(next, std::memory_order_release);
        }
        chunk = next;
    }
}

struct view_entry {
    std::shared_ptr<mapping_object> mapping;  // a view keeps its mapping alive
    std::size_t length;
    guarded_view* guarded;  // null for a mapping of this process alone
};

struct view_table {
    pal::mutex mutex;
    std::map<std::uintptr_t, view_entry> views GUARDED_BY(mutex);
};

view_table& views() {
    // Never destroyed: views may be unmapped by static destructors of other libraries.
    static view_table* table = new view_table;
    return *table;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protection, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(maximum_size_high) << 32) | maximum_size_low;
    if ((protection != PAGE_READWRITE && protection != PAGE_READONLY) || size == 0 ||
        size > static_cast<std::uint64_t>(INT64_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = protection == PAGE_READWRITE;
    try {
        if (!pal::has_object_name(name)) {
            auto own = std::make_unique<pal::object_file>();
            own->descriptor = ::memfd_create("pal-mapping", MFD_CLOEXEC);
            if (own->descriptor < 0 || ::ftruncate(own->descriptor, static_cast<off_t>(size)) != 0) {
                pal::set_last_error_from_errno(errno);
                return nullptr;
            }
            return pal::object_handle(std::make_shared<mapping_object>(std::move(own), size, writable), false);
        }
        bool existed = false;
        // Every page is taken now: a file system that is full refuses the mapping here, with
        // ERROR_DISK_FULL, rather than killing the process (SIGBUS) at a later first write.
        auto initialise = [size](pal::object_file& object) {
            if (::ftruncate(object.descriptor, 0) != 0 || ::ftruncate(object.descriptor, static_cast<off_t>(size)) != 0)
                return false;
            const int failure = ::posix_fallocate(object.descriptor, 0, static_cast<off_t>(size));
            errno = failure;
            return failure == 0;
        };
        std::unique_ptr<pal::object_file> object =
            pal::open_object(object_kind::mapping, name, attributes, initialise, existed, writable);
        if (!object) return nullptr;
        std::uint64_t actual_size = size;
        if (existed) {
            struct stat status;
            if (::fstat(object->descriptor, &status) != 0) {
                pal::set_last_error_from_errno(errno);
                return nullptr;
            }
            actual_size = static_cast<std::uint64_t>(status.st_size);
        }
        return pal::object_handle(std::make_shared<mapping_object>(std::move(object), actual_size, writable), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, std::size_t bytes) {
    std::shared_ptr<mapping_object> object = pal::find_object_as<mapping_object>(mapping);
    if (!object) return nullptr;
    bool write = false;
    if (desired_access == FILE_MAP_ALL_ACCESS) {
        write = true;
    } else if (desired_access == 0 || (desired_access & ~(FILE_MAP_READ | FILE_MAP_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    } else {
        write = (desired_access & FILE_MAP_WRITE) != 0;
    }
    if (write && !object->writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
    if (offset % view_alignment != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= object->size() || bytes > object->size() - offset) {
        // Windows answers a view past a mapping's end with 5. A named mapping's file that ends before
        // the view was made smaller, or cut short, by another process, and the cause says so.
        SetLastError(object->named() ? ERROR_HANDLE_EOF : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(object->size() - offset);
    try {
        const bool named = object->named();
        view_table& table = views();
        pal::lock_guard lock(table.mutex);
        if (named) catch_bus_errors();
        void* address = ::mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, object->descriptor(),
                               static_cast<off_t>(offset));
        if (address == MAP_FAILED) {
            pal::set_last_error_from_errno(errno);
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(address);
        view_entry& entry = table.views[start];
        entry = view_entry{std::move(object), length, nullptr};
        if (named) entry.guarded = guard_view(start, length);
        return address;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL UnmapViewOfFile(LPCVOID address) {
    std::shared_ptr<mapping_object> released;  // dropped after the table lock, since it may remove the file
    {
        view_table& table = views();
        pal::lock_guard lock(table.mutex);
        auto entry = table.views.find(reinterpret_cast<std::uintptr_t>(address));
        if (entry == table.views.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The slot goes first: the pages at the address may be another mapping's once unmapped.
        if (entry->second.guarded != nullptr) entry->second.guarded->start.store(0, std::memory_order_release);
        ::munmap(const_cast<void*>(address), entry->second.length);
        released = std::move(entry->second.mapping);
        table.views.erase(entry);
    }
    return TRUE;
}

namespace pal {

bool view_lost(LPCVOID address) {
    view_table& table = views();
    pal::lock_guard lock(table.mutex);
    auto entry = table.views.find(reinterpret_cast<std::uintptr_t>(address));
    return entry != table.views.end() && entry->second.guarded != nullptr &&
           entry->second.guarded->lost.load(std::memory_order_acquire);
}

}  // namespace pal
