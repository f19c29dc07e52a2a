#include "soul/net/freed_memory.hpp"

#include <malloc.h>

#include <atomic>
#include <exception>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/loop/asyncore.hpp"

namespace soul {

namespace {

std::atomic<std::size_t> freed_since_return(0);
std::atomic<bool> return_scheduled(false);

// Held by the scheduled return: when the loop runs it or drops it unrun, the next return can be
// scheduled.
struct scheduled_mark {
    ~scheduled_mark() { return_scheduled.store(false); }
};

}  // namespace

void freed_memory::note(std::size_t bytes, asyncore* loop) {
    if (bytes == 0) return;
    const std::size_t freed = freed_since_return.fetch_add(bytes) + bytes;
    if (loop == nullptr || freed < return_after_bytes) return;
    bool expected = false;
    if (!return_scheduled.compare_exchange_strong(expected, true)) return;
    const boost::shared_ptr<scheduled_mark> mark = boost::make_shared<scheduled_mark>();
    try {
        // From any thread: the last holder of a connection may let go of it off its loop.
        loop->run_later_on_main_thread(
            [mark] {
                (void)mark;
                return_now();
            },
            "tcp_connection::return_freed_memory", delay_milliseconds);
    } catch (std::exception const&) {
        // A loop that takes no task now: the next connection that frees memory tries again.
    }
}

void freed_memory::return_now() {
    freed_since_return.store(0);
    // The allocator keeps freed memory for later use; the pages no allocation uses go back.
    ::malloc_trim(0);
}

std::size_t freed_memory::counted() {
    return freed_since_return.load();
}

bool freed_memory::scheduled() {
    return return_scheduled.load();
}

}  // namespace soul
