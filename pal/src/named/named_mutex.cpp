#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "named/object_file.h"
#include "named/object_folder.h"
#include "pal/named.h"

namespace {

using pal::object_kind;

class mutex_object;

// The calling thread as a named-mutex owner: a number no other thread of the process ever
// gets (std::thread::id values are reused once a thread has ended, so they cannot name an
// owner), and the mutexes it owns, which it gives up as abandoned when the thread ends.
class mutex_owner {
public:
    static mutex_owner& current() {
        thread_local mutex_owner owner;
        return owner;
    }

    std::uint64_t id() const { return id_; }
    void add(const std::shared_ptr<mutex_object>& mutex) { owned_.push_back(mutex); }
    void remove(const mutex_object* mutex);

    mutex_owner(const mutex_owner&) = delete;
    mutex_owner& operator=(const mutex_owner&) = delete;
    ~mutex_owner();

private:
    mutex_owner() : id_(next_id().fetch_add(1) + 1) {}
    static std::atomic<std::uint64_t>& next_id() {
        static std::atomic<std::uint64_t> counter{0};
        return counter;
    }

    const std::uint64_t id_;
    std::vector<std::weak_ptr<mutex_object>> owned_;
};

// A named mutex of this process: every handle to one name shares it, as handles share one
// Windows object. Threads of this process take turns on the owner field; processes take turns
// on an exclusive flock of the owner file, whose first byte is 1 while the mutex is owned, so
// a wait after a holder died (or a thread ended) without releasing it sees that and reports
// WAIT_ABANDONED.
class mutex_object : public pal::kernel_object {
public:
    mutex_object(std::unique_ptr<pal::object_file> file, std::string key)
        : file_(std::move(file)), key_(std::move(key)) {}

    const std::string& key() const { return key_; }

    DWORD wait_alone(DWORD milliseconds) override {
        using clock = std::chrono::steady_clock;
        mutex_owner& me = mutex_owner::current();
        const bool infinite = milliseconds == INFINITE;
        const clock::time_point deadline = clock::now() + std::chrono::milliseconds(milliseconds);

        pal::unique_lock lock(state_mutex_);
        if (owner_ == me.id()) {
            ++depth_;
            return WAIT_OBJECT_0;
        }
        while (owner_ != no_owner) {
            if (infinite)
                lock.wait(free_);
            else if (lock.wait_until(free_, deadline) == std::cv_status::timeout && owner_ != no_owner)
                return WAIT_TIMEOUT;
        }
        owner_ = me.id();  // claimed within the process; the flock follows
        depth_ = 0;
        lock.unlock();
        int error = 0;
        const bool taken = take_file_lock(infinite, deadline, error);
        lock.lock();
        if (!taken) {
            owner_ = no_owner;
            free_.notify_one();
            if (error == 0) return WAIT_TIMEOUT;
            pal::set_last_error_from_errno(error);
            return WAIT_FAILED;
        }
        try {
            me.add(std::static_pointer_cast<mutex_object>(shared_from_this()));
        } catch (const std::bad_alloc&) {
            pal::lock_file(file_->owner_descriptor, LOCK_UN);
            owner_ = no_owner;
            free_.notify_one();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return WAIT_FAILED;
        }
        depth_ = 1;
        char mark = 0;
        const bool abandoned = ::pread(file_->owner_descriptor, &mark, 1, 0) == 1 && mark == 1;
        mark = 1;
        if (::pwrite(file_->owner_descriptor, &mark, 1, 0) != 1) {
            // Without the mark a later death of this holder would read as a plain release.
        }
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    BOOL release() {
        mutex_owner& me = mutex_owner::current();
        {
            pal::lock_guard lock(state_mutex_);
            if (owner_ != me.id() || depth_ == 0) {
                SetLastError(ERROR_NOT_OWNER);
                return FALSE;
            }
            if (--depth_ != 0) return TRUE;
            const char mark = 0;
            if (::pwrite(file_->owner_descriptor, &mark, 1, 0) != 1) {
                // The next holder then reports WAIT_ABANDONED; it owns the mutex all the same.
            }
            give_up_locked();
        }
        me.remove(this);
        return TRUE;
    }

    // The owner's thread ended while it owned the mutex: the mark stays, so the next holder,
    // in this process or another, is told that the mutex was abandoned.
    void abandon(std::uint64_t owner) {
        pal::lock_guard lock(state_mutex_);
        if (owner_ == owner) give_up_locked();
    }

private:
    static const std::uint64_t no_owner = 0;

    void give_up_locked() REQUIRES(state_mutex_) {
        pal::lock_file(file_->owner_descriptor, LOCK_UN);
        owner_ = no_owner;
        depth_ = 0;
        free_.notify_one();
    }

    // The process-wide flock: polled against the deadline, since flock itself has no time-out.
    // False with error 0 on time-out, or with the errno of a failure.
    bool take_file_lock(bool infinite, std::chrono::steady_clock::time_point deadline, int& error) {
        using clock = std::chrono::steady_clock;
        std::chrono::milliseconds pause(1);
        for (;;) {
            if (::flock(file_->owner_descriptor, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error = errno;
                return false;
            }
            if (infinite) {
                while (::flock(file_->owner_descriptor, LOCK_EX) != 0) {
                    if (errno != EINTR) {
                        error = errno;
                        return false;
                    }
                }
                return true;
            }
            const clock::time_point now = clock::now();
            if (now >= deadline) return false;
            std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(16));
        }
    }

    std::unique_ptr<pal::object_file> file_;
    std::string key_;
    pal::mutex state_mutex_;
    std::condition_variable free_;
    std::uint64_t owner_ GUARDED_BY(state_mutex_) = no_owner;  // a mutex_owner id
    unsigned depth_ GUARDED_BY(state_mutex_) = 0;
};

void mutex_owner::remove(const mutex_object* mutex) {
    // Also prunes the entries of mutexes whose handles were all closed while owned, so a
    // long-lived thread's list does not grow.
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                [mutex](const std::weak_ptr<mutex_object>& owned) {
                                    std::shared_ptr<mutex_object> held = owned.lock();
                                    return !held || held.get() == mutex;
                                }),
                 owned_.end());
}

mutex_owner::~mutex_owner() {
    for (const std::weak_ptr<mutex_object>& owned : owned_)
        if (std::shared_ptr<mutex_object> mutex = owned.lock()) mutex->abandon(id_);
}

struct mutex_registry {
    pal::mutex mutex;
    std::map<std::string, std::weak_ptr<mutex_object>> objects GUARDED_BY(mutex);
};

mutex_registry& mutexes() {
    static mutex_registry* registry = new mutex_registry;
    return *registry;
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name) {
    if (!pal::has_object_name(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        std::string file_name;
        if (DWORD error = pal::object_file_name(name, file_name)) {
            SetLastError(error);
            return nullptr;
        }
        const std::string key = pal::object_folder() + "/" + file_name;
        std::shared_ptr<mutex_object> object;
        bool existed = false;
        {
            mutex_registry& registry = mutexes();
            pal::lock_guard lock(registry.mutex);
            object = registry.objects[key].lock();
            if (object) {
                existed = true;
            } else {
                auto initialise = [](pal::object_file& file) {
                    return ::ftruncate(file.descriptor, 0) == 0 && ::ftruncate(file.owner_descriptor, 0) == 0;
                };
                std::unique_ptr<pal::object_file> file =
                    pal::open_object(object_kind::mutex, name, attributes, initialise, existed);
                if (!file) {
                    registry.objects.erase(key);
                    return nullptr;
                }
                object = std::make_shared<mutex_object>(std::move(file), key);
                registry.objects[key] = object;
            }
        }
        // Only the creator becomes the owner, as on Windows.
        if (initial_owner && !existed && object->wait_alone(INFINITE) == WAIT_FAILED) return nullptr;
        return pal::object_handle(std::move(object), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL ReleaseMutex(HANDLE mutex) {
    std::shared_ptr<mutex_object> object = pal::find_object_as<mutex_object>(mutex);
    if (!object) return FALSE;
    return object->release();
}
