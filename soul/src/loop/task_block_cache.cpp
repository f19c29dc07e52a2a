#include "soul/loop/task_block_cache.hpp"

#include <new>

#include "thread_owned.h"

namespace soul {

namespace {

std::atomic<long> caches_in_process{0};

// Stands on the returned stack of a closed cache: givers then free their blocks themselves.
alignas(64) char closed_mark;

}  // namespace

// Closes the thread's cache when the thread ends, among its thread-local objects.
struct task_block_cache::closer {
    void operator()(task_block_cache* cache) const noexcept { cache->close(); }
};

task_block_cache::task_block_cache() {
    caches_in_process.fetch_add(1, std::memory_order_relaxed);
}

task_block_cache::~task_block_cache() {
    caches_in_process.fetch_sub(1, std::memory_order_relaxed);
}

task_block_cache* task_block_cache::of_this_thread() {
    // Read at every post; made at the thread's first one, closed at its end.
    return pal::thread_owned<task_block_cache, closer>::get([] { return new task_block_cache; });
}

void* task_block_cache::take() {
    if (free_ == nullptr && returned_.load(std::memory_order_relaxed) != nullptr) {
        // The whole stack at once: the givers only ever push, so no block is taken while
        // another thread links to it, and a block that comes back again is a new push.
        free_ = returned_.exchange(nullptr, std::memory_order_acquire);
    }
    block* first = free_;
    if (first != nullptr) {
        free_ = first->next;
        return first;
    }
    if (owned_ == most_blocks) return nullptr;
    first = static_cast<block*>(::operator new(block_size));
    ++owned_;
    return first;
}

void task_block_cache::give_back(void* storage) noexcept {
    block* given = new (storage) block{nullptr};
    if (this == pal::thread_owned<task_block_cache, closer>::find()) {
        // The owner's own task (a loop that posted to itself): straight onto its list.
        given->next = free_;
        free_ = given;
        return;
    }
    block* newest = returned_.load(std::memory_order_relaxed);
    do {
        if (newest == reinterpret_cast<block*>(&closed_mark)) {
            release_elsewhere(given);
            return;
        }
        given->next = newest;
    } while (!returned_.compare_exchange_weak(newest, given, std::memory_order_release, std::memory_order_relaxed));
    // Nothing of the cache may be touched from here on: its owner may have closed it and taken
    // up this block, which ends it.
}

void task_block_cache::release_elsewhere(block* given) noexcept {
    ::operator delete(given);
    if (unreturned_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

long task_block_cache::blocks_kept() const noexcept {
    // Only the owner takes blocks off the stack, so the blocks on it stay there meanwhile.
    long count = 0;
    for (block* b = free_; b != nullptr; b = b->next) ++count;
    for (block* b = returned_.load(std::memory_order_acquire); b != nullptr; b = b->next) ++count;
    return count;
}

long task_block_cache::caches_alive() noexcept {
    return caches_in_process.load(std::memory_order_relaxed);
}

void task_block_cache::close() noexcept {
    owned_ -= free_list(returned_.exchange(reinterpret_cast<block*>(&closed_mark), std::memory_order_acq_rel));
    owned_ -= free_list(free_);
    free_ = nullptr;
    // The blocks the cache still has are out. Givers that find the stack closed free theirs
    // and count down; the last one ends the cache, or this thread does when none is out. Once
    // the count is added the cache is the givers': nothing of it is read after that.
    const long out = owned_;
    if (unreturned_.fetch_add(out, std::memory_order_acq_rel) + out == 0) delete this;
}

long task_block_cache::free_list(block* first) noexcept {
    long count = 0;
    while (first != nullptr) {
        block* next = first->next;
        ::operator delete(first);
        first = next;
        ++count;
    }
    return count;
}

}  // namespace soul
