// soul::output_block_pool: output blocks of the usual size that connections of a thread have
// written out and given back, for the next connection of the thread that writes: a connection
// holds an output block only while it has bytes to send. The pool keeps a bounded number; it is
// not counted against the bound of all connections. One per thread (thread-local); used by its
// own thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace soul {

class output_block_pool {
public:
    // The calling thread's pool, made at its first call; null once the thread has started to end
    // (its thread-local objects are being destroyed): blocks are then made and freed on their own.
    static output_block_pool* of_this_thread();

    // An empty block with room for at least `count` bytes: a pooled one when `count` fits the
    // usual size and one is pooled, else a new one of the usual size or of just `count`.
    std::string take(std::size_t count);
    // A new empty block with room for at least `count` bytes: the usual size, or just `count`.
    static std::string new_block(std::size_t count);
    // Takes back a block: one of the usual size is kept, emptied, while the pool has room; any
    // other is freed.
    void give_back(std::string&& block);

    // Blocks kept at the most (most_blocks * block_size bytes).
    std::size_t pooled() const { return blocks_.size(); }

    // The room of a new block, and of every pooled one.
    static constexpr std::size_t block_size = 8192;
    static constexpr std::size_t most_blocks = 32;

private:
    output_block_pool() = default;

    std::vector<std::string> blocks_;
};

}  // namespace soul
