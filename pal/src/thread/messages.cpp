#include "pal/messages.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "base/annotated_mutex.h"
#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "thread/thread_calls.h"
#include "thread/thread_owned.h"

namespace {

struct queued_message {
    MSG message;
    std::function<void()> call;  // only for pal::thread_call_message
};

DWORD tick_count() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t milliseconds =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(milliseconds);
}

MSG make_message(UINT message, WPARAM w_param, LPARAM l_param) {
    MSG result{};
    result.hwnd = nullptr;
    result.message = message;
    result.wParam = w_param;
    result.lParam = l_param;
    result.time = tick_count();
    return result;
}

bool passes_filter(const MSG& message, HWND window, UINT filter_min, UINT filter_max) {
    if (window == INVALID_HANDLE_VALUE) {
        if (message.hwnd != nullptr) return false;
    } else if (window != nullptr && message.hwnd != window) {
        return false;
    }
    if (message.message == WM_QUIT) return true;
    if (filter_min == 0 && filter_max == 0) return true;
    return message.message >= filter_min && message.message <= filter_max;
}

// One thread's queue. Its eventfd counter is non-zero while a message or a pending WM_QUIT is
// waiting, so a wait can poll it together with kernel objects. A post writes the counter after
// it has let go of the lock, so the woken thread does not find the lock still held (and sleep
// on it once more): for the moment between, the counter may be behind, or ahead of, what the
// queue holds.
class message_queue : public std::enable_shared_from_this<message_queue> {
public:
    explicit message_queue(int descriptor) : descriptor_(descriptor) {}
    ~message_queue() { ::close(descriptor_); }
    message_queue(const message_queue&) = delete;
    message_queue& operator=(const message_queue&) = delete;

    int descriptor() const { return descriptor_; }

    // Whether a message or a pending WM_QUIT is waiting: what the descriptor polls, known
    // without a system call.
    bool holds_input() const { return holds_input_.load(std::memory_order_acquire); }

    // False when the queue's thread has ended.
    bool post(const MSG& message, std::function<void()> call) {
        {
            pal::lock_guard lock(mutex_);
            if (closed_) return false;
            if (call) {
                queued_message entry{message, std::move(call)};
                entry.message.wParam = next_call_serial_++;
                messages_.push_back(std::move(entry));
            } else {
                messages_.push_back(queued_message{message, nullptr});
            }
            if (signalled_) return true;
            signalled_ = true;
            holds_input_.store(true, std::memory_order_release);
            ++writes_pending_;
        }
        write_signal();
        pal::lock_guard lock(mutex_);
        --writes_pending_;
        // Emptied before the write came: the counter is taken back now that it is written.
        if (writes_pending_ == 0 && unread_) {
            unread_ = false;
            if (!signalled_) read_signal();
        }
        return true;
    }

    void post_quit(int exit_code) {
        pal::lock_guard lock(mutex_);
        if (closed_) return;
        quit_pending_ = true;
        quit_code_ = exit_code;
        update_signal();
    }

    bool take(MSG* out, HWND window, UINT filter_min, UINT filter_max, bool remove) {
        std::function<void()> dropped;  // never destroyed under the lock
        pal::lock_guard lock(mutex_);
        for (auto it = messages_.begin(); it != messages_.end(); ++it) {
            if (!passes_filter(it->message, window, filter_min, filter_max)) continue;
            *out = it->message;
            if (remove) {
                if (it->call) {
                    auto placed = taken_calls_.emplace(it->message.wParam, std::move(it->call));
                    if (!placed.second) dropped = std::move(it->call);
                }
                messages_.erase(it);
                update_signal();
            }
            return true;
        }
        if (quit_pending_) {
            MSG quit = make_message(WM_QUIT, static_cast<WPARAM>(quit_code_), 0);
            if (!passes_filter(quit, window, filter_min, filter_max)) return false;
            *out = quit;
            if (remove) {
                quit_pending_ = false;
                update_signal();
            }
            return true;
        }
        // Nothing is waiting: a counter written behind the queue's emptying, which woke this look
        // for nothing, is taken back here rather than wake the thread's wait again.
        if (unread_ && !signalled_) {
            read_signal();
            if (writes_pending_ == 0) unread_ = false;
        }
        return false;
    }

    // The call of a removed call message, handed out once.
    std::function<void()> take_call(WPARAM serial) {
        pal::lock_guard lock(mutex_);
        auto it = taken_calls_.find(serial);
        if (it == taken_calls_.end()) return nullptr;
        std::function<void()> call = std::move(it->second);
        taken_calls_.erase(it);
        return call;
    }

    // The thread has ended: later posts fail, and what is left is freed without being run.
    void close() {
        std::deque<queued_message> messages;
        std::unordered_map<WPARAM, std::function<void()>> calls;
        {
            pal::lock_guard lock(mutex_);
            closed_ = true;
            quit_pending_ = false;
            messages.swap(messages_);
            calls.swap(taken_calls_);
            update_signal();
        }
    }

private:
    void update_signal() REQUIRES(mutex_) {
        bool wanted = !messages_.empty() || quit_pending_;
        if (wanted == signalled_) return;
        signalled_ = wanted;
        holds_input_.store(wanted, std::memory_order_release);
        if (wanted) return write_signal();
        // A post's write still to come: that post takes the counter back once it has written.
        if (writes_pending_ > 0) {
            unread_ = true;
            return;
        }
        read_signal();
    }

    void write_signal() {
        const std::uint64_t value = 1;
        ssize_t done;
        do done = ::write(descriptor_, &value, sizeof value);
        while (done < 0 && errno == EINTR);
    }

    void read_signal() {
        std::uint64_t value = 0;
        ssize_t done;
        do done = ::read(descriptor_, &value, sizeof value);
        while (done < 0 && errno == EINTR);
    }

    pal::mutex mutex_;
    std::deque<queued_message> messages_ GUARDED_BY(mutex_);
    // Calls of messages taken out by PeekMessageW and not yet dispatched.
    std::unordered_map<WPARAM, std::function<void()>> taken_calls_ GUARDED_BY(mutex_);
    WPARAM next_call_serial_ GUARDED_BY(mutex_) = 1;
    bool quit_pending_ GUARDED_BY(mutex_) = false;
    int quit_code_ GUARDED_BY(mutex_) = 0;
    bool closed_ GUARDED_BY(mutex_) = false;
    bool signalled_ GUARDED_BY(mutex_) = false;
    // signalled_, written with it under the lock and read without it: a wait asks at every round.
    std::atomic<bool> holds_input_{false};
    // Posts that have set `signalled_` and not yet written the counter; whether the queue emptied
    // meanwhile, so that the counter is to be read back once they have.
    int writes_pending_ GUARDED_BY(mutex_) = 0;
    bool unread_ GUARDED_BY(mutex_) = false;
    int descriptor_;
};

struct queue_registry {
    pal::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<message_queue>> queues GUARDED_BY(mutex);
};

queue_registry& registry() {
    // Never destroyed: threads end (and drop their queues) during static destruction too.
    static queue_registry* instance = new queue_registry;
    return *instance;
}

// The calling thread's queue; removes it from the registry and empties it when the thread ends.
struct thread_queue {
    std::shared_ptr<message_queue> queue;
    DWORD thread_id = 0;

    ~thread_queue() {
        {
            queue_registry& r = registry();
            pal::lock_guard lock(r.mutex);
            auto it = r.queues.find(thread_id);
            if (it != r.queues.end() && it->second == queue) r.queues.erase(it);
        }
        queue->close();
    }
};

// Read by every wait and message call; null once the thread's end has let the queue go.
typedef pal::thread_owned<thread_queue> this_thread_queue;

// A queue for the calling thread, entered in the registry; null with the last error set on failure.
thread_queue* make_thread_queue() {
    int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0) {
        pal::set_last_error_from_errno(errno);
        return nullptr;
    }
    std::unique_ptr<thread_queue> made;
    try {
        std::shared_ptr<message_queue> queue;
        try {
            queue = std::make_shared<message_queue>(descriptor);
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        made.reset(new thread_queue{std::move(queue), GetCurrentThreadId()});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    queue_registry& r = registry();
    pal::lock_guard lock(r.mutex);
    r.queues[made->thread_id] = made->queue;
    return made.release();
}

// The calling thread's queue, created on first use; null with the last error set on failure,
// and null while the thread ends.
message_queue* current_queue() {
    thread_queue* const own = this_thread_queue::get(make_thread_queue);
    return own != nullptr ? own->queue.get() : nullptr;
}

std::shared_ptr<message_queue> queue_of(DWORD thread_id) {
    queue_registry& r = registry();
    pal::lock_guard lock(r.mutex);
    auto it = r.queues.find(thread_id);
    if (it == r.queues.end()) return nullptr;
    return it->second;
}

BOOL post_to_thread(DWORD thread_id, const MSG& message, std::function<void()> call) {
    std::shared_ptr<message_queue> queue = queue_of(thread_id);
    if (queue && queue->post(message, std::move(call))) return TRUE;
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
}

}  // namespace

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::gettid());
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM w_param, LPARAM l_param) {
    return post_to_thread(thread_id, make_message(message, w_param, l_param), nullptr);
}

void PostQuitMessage(int exit_code) {
    if (message_queue* queue = current_queue()) queue->post_quit(exit_code);
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
    if (message == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    message_queue* queue = current_queue();
    if (queue == nullptr) return FALSE;
    return queue->take(message, window, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr || message->hwnd != nullptr || message->message != pal::thread_call_message) return 0;
    thread_queue* const own = this_thread_queue::find();
    if (own == nullptr) return 0;
    message_queue* queue = own->queue.get();
    std::function<void()> call = queue->take_call(message->wParam);
    if (call) call();
    return 0;
}

namespace pal {

BOOL post_thread_call(DWORD thread_id, std::function<void()> call) {
    if (!call) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return post_to_thread(thread_id, make_message(thread_call_message, 0, 0), std::move(call));
}

int current_thread_queue_descriptor() {
    message_queue* queue = current_queue();
    return queue ? queue->descriptor() : -1;
}

std::shared_ptr<const void> current_thread_queue_holder() {
    message_queue* queue = current_queue();
    if (queue == nullptr) return nullptr;
    return queue->shared_from_this();
}

bool current_thread_queue_holds_input() {
    message_queue* queue = current_queue();
    return queue != nullptr && queue->holds_input();
}

}  // namespace pal
