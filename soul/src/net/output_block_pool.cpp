/*
 * Hands out and takes back string blocks for one thread's connections. take reuses a pooled block
 * only for counts up to block_size. give_back keeps only blocks whose capacity is exactly
 * block_size, and only while fewer than most_blocks are pooled.
 */
#include "output_block_pool.hpp"

#include <utility>

#include "thread_owned.h"

namespace soul {

output_block_pool* output_block_pool::of_this_thread() {
    return pal::thread_owned<output_block_pool>::get([] { return new output_block_pool; });
}

std::string output_block_pool::take(std::size_t count) {
    if (count <= block_size && !blocks_.empty()) {
        std::string block = std::move(blocks_.back());
        blocks_.pop_back();
        return block;
    }
    return new_block(count);
}

std::string output_block_pool::new_block(std::size_t count) {
    std::string block;
    block.reserve(count < block_size ? block_size : count);
    return block;
}

void output_block_pool::give_back(std::string&& block) {
    if (block.capacity() != block_size || blocks_.size() >= most_blocks) {
        // Swapping with an empty string frees the storage now; clear alone would keep the
        // capacity.
        std::string().swap(block);
        return;
    }
    block.clear();
    blocks_.push_back(std::move(block));
}

}  // namespace soul
