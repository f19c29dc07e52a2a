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
    // allocated on their own.
    static constexpr std::size_t block_size = 120;
    static constexpr std::size_t block_alignment = alignof(std::max_align_t);
    // At most this many free blocks wait on the owner's list, and at most this many more given
    // back by other threads and not yet taken up; blocks beyond go back to the heap.
    static constexpr std::size_t kept_blocks = 16384;

    // The calling thread's cache, made at its first call; null once the thread has started to
    // end (its thread-local objects are being destroyed): a task is then allocated on its own.
    static task_block_cache* of_this_thread();

    // Owner's thread: a block for one task (std::bad_alloc when memory runs out).
    void* take();
    // Any thread: the block of a destroyed task, taken from this cache, comes back to it.
    void give_back(void* storage) noexcept;

    // Owner's thread: the blocks the cache keeps for reuse now, on its list or given back
    // (exact while no other thread is giving blocks back).
    std::size_t blocks_kept() const noexcept;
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
    // Owner's thread, as it ends: frees what the cache keeps; the cache ends now when no block
    // is out, or else with the return of the last one.
    void close() noexcept;
    // Owner's thread: takes up every block given back since the last time.
    void take_up_returned() noexcept;
    // A giver's thread: the block goes to the heap; ends a closed cache with its last block.
    void release_elsewhere(block* given) noexcept;
    // Frees the blocks of a list; returns how many there were.
    static long free_list(block* first) noexcept;

    // Owner's thread only.
    block* free_ = nullptr;
    std::size_t free_count_ = 0;  // the free list's length, off by a block or two at times
    long owned_ = 0;              // blocks allocated for the cache and not freed by this thread

    // Written by the givers; on a cache line of its own, apart from the owner's fields.
    alignas(64) std::atomic<block*> returned_{nullptr};  // newest first; the closed mark once closed
    std::atomic<std::size_t> returned_count_{0};         // on that stack or on its way there
    // Blocks of the cache not yet freed: while the owner lives, minus those that givers freed
    // (a full stack); the owner adds what it owns when it closes, so that the giver that
    // brings it to zero ends the cache.
    std::atomic<long> unreturned_{0};
};

}  // namespace soul
