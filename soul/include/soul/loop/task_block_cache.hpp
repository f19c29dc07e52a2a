// soul::task_block_cache: a posting thread's store of memory blocks for the tasks it posts to
// event loops, so that a thread that posts steadily stops allocating. Each thread that posts
// owns one, made at its first post; only that thread takes blocks. The thread that destroys a
// task (a loop's) gives its block back to the cache it came from, from any thread. A cache
// outlives its thread until the last block it handed out has come back.
#pragma once

#include <atomic>
#include <cstddef>

namespace soul {

class task_block_cache {
public:
    // A task object of at most this size and alignment fits in a block; larger ones are
    // allocated on their own. 120 bytes make a 128-byte chunk of the C library's allocator,
    // the largest kind it keeps apart for reuse without merging (the block of a cache that
    // has ended is freed by whichever thread gives it back).
    static constexpr std::size_t block_size = 120;
    static constexpr std::size_t block_alignment = alignof(std::max_align_t);
    // A cache has at most this many blocks (some 2 MiB), however many tasks its thread has
    // queued: a task posted while all of them are out is allocated on its own. A cache has no
    // more blocks than its thread once had tasks out at the same time.
    static constexpr long most_blocks = 16384;

    // The calling thread's cache, made at its first call; null once the thread has started to
    // end (its thread-local objects are being destroyed): a task is then allocated on its own.
    static task_block_cache* of_this_thread();

    // Owner's thread: a block for one task (std::bad_alloc when memory runs out), or null when
    // all blocks of the cache are out.
    void* take();
    // Any thread: the block of a destroyed task, taken from this cache, comes back to it.
    void give_back(void* storage) noexcept;

    // Owner's thread: the blocks the cache has now, out or not, and those of them waiting for
    // reuse (on its list or given back). For tests.
    long blocks() const noexcept { return owned_; }
    long blocks_kept() const noexcept;
    // How many caches exist in the process: one per thread that posted and has not ended,
    // and one per ended thread whose blocks are not all back yet.
    static long caches_alive() noexcept;

    task_block_cache(task_block_cache const&) = delete;
    task_block_cache& operator=(task_block_cache const&) = delete;

private:
    struct block {
        block* next;
    };
    struct closer;

    task_block_cache();
    ~task_block_cache();
    // Owner's thread, as it ends: frees the blocks that are back; the cache ends now when no
    // block is out, or else with the return of the last one.
    void close() noexcept;
    // A giver's thread, once the owner has ended: the block goes to the heap; the last one
    // ends the cache.
    void release_elsewhere(block* given) noexcept;
    // Frees the blocks of a list; returns how many there were.
    static long free_list(block* first) noexcept;

    // Owner's thread only.
    block* free_ = nullptr;
    long owned_ = 0;  // blocks allocated for the cache and not freed by this thread

    // Written by the givers; on a cache line of its own, apart from the owner's fields.
    alignas(64) std::atomic<block*> returned_{nullptr};  // newest first; the closed mark once closed
    // Blocks out when the owner closed the cache and not back yet; the giver that brings it
    // to zero ends the cache.
    std::atomic<long> unreturned_{0};
};

}  // namespace soul
