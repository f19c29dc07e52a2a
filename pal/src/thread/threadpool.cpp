#include "pal/threadpool.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include <pthread.h>

#include "base/annotated_mutex.h"
#include "pal/errors.h"

namespace {

// Workers beyond this many end after idle_lifetime without work.
constexpr unsigned kept_idle_workers = 4;
constexpr std::chrono::seconds idle_lifetime(20);
// Beyond this many workers, new work waits for a worker to come free.
constexpr unsigned maximum_workers = 256;

struct work_item {
    LPTHREAD_START_ROUTINE function;
    PVOID context;
};

// The pool's shared state. It is created once and never destroyed, so that workers still
// waiting or running while the process exits never touch a destroyed object.
struct pool_state {
    pal::mutex lock;
    std::condition_variable work_available;
    std::deque<work_item> queue GUARDED_BY(lock);
    unsigned workers GUARDED_BY(lock) = 0;
    unsigned idle_workers GUARDED_BY(lock) = 0;
};

pool_state& the_pool() {
    static pool_state* const state = new pool_state;
    return *state;
}

// Written with one output call, so lines of workers failing at the same time do not interleave.
void report_escaped_exception(const std::string& line) {
    std::cerr << line << std::flush;
}

void run_work_item(const work_item& item) {
    try {
        item.function(item.context);
    } catch (const std::exception& error) {
        report_escaped_exception(std::string("Uncaught exception in thread pool work item: ") + error.what() + "\n");
    } catch (...) {
        report_escaped_exception("Uncaught exception of unknown type in thread pool work item\n");
    }
}

void* worker_main(void*) {
    pool_state& pool = the_pool();
    pal::unique_lock guard(pool.lock);
    for (;;) {
        if (pool.queue.empty()) {
            ++pool.idle_workers;
            const auto deadline = std::chrono::steady_clock::now() + idle_lifetime;
            while (pool.queue.empty() &&
                   guard.wait_until(pool.work_available, deadline) == std::cv_status::no_timeout) {}
            const bool woken = !pool.queue.empty();
            --pool.idle_workers;
            if (!woken && pool.workers > kept_idle_workers) {
                --pool.workers;
                return nullptr;
            }
            continue;
        }
        const work_item item = pool.queue.front();
        pool.queue.pop_front();
        guard.unlock();
        run_work_item(item);
        guard.lock();
    }
}

// Starts one detached worker with every asynchronous signal blocked, so that process signals
// go to the program's own threads. Returns the pthread error number, 0 on success.
int start_worker() {
    sigset_t all_asynchronous;
    sigfillset(&all_asynchronous);
    for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&all_asynchronous, synchronous);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all_asynchronous, &previous);

    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        result = pthread_create(&thread, &attributes, worker_main, nullptr);
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

}  // namespace

BOOL QueueUserWorkItem(LPTHREAD_START_ROUTINE function, PVOID context, ULONG flags) {
    (void)flags;
    if (function == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pool_state& pool = the_pool();
    pal::lock_guard guard(pool.lock);
    try {
        pool.queue.push_back(work_item{function, context});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Every queued item not yet taken needs an idle worker of its own; start one when none is free.
    if (pool.queue.size() > pool.idle_workers && pool.workers < maximum_workers) {
        if (start_worker() != 0) {
            pool.queue.pop_back();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        ++pool.workers;
    }
    pool.work_available.notify_one();
    return TRUE;
}
