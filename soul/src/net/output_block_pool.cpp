#include "output_block_pool.hpp"

#include <utility>

namespace soul {

namespace {

// The calling thread's output block pool, reached at every command: also held as a pointer without
// a destructor in the initial-exec model, which costs no call into the dynamic loader. The
// guarded thread-local objects below are touched only at the thread's first use; the pointer is
// let go before the pool goes at the thread's end.
thread_local output_block_pool* this_thread_pool __attribute__((tls_model("initial-exec"))) = nullptr;

struct forget_pool {
    ~forget_pool() { this_thread_pool = nullptr; }
};

}  // namespace

output_block_pool& output_block_pool::of_this_thread() {
    if (this_thread_pool != nullptr) return *this_thread_pool;
    static thread_local output_block_pool pool;
    static thread_local forget_pool forget;  // made after it, so gone before it
    this_thread_pool = &pool;
    return pool;
}

std::string output_block_pool::take(std::size_t count) {
    if (count <= block_size && !blocks_.empty()) {
        std::string block = std::move(blocks_.back());
        blocks_.pop_back();
        return block;
    }
    std::string block;
    block.reserve(count < block_size ? block_size : count);
    return block;
}

void output_block_pool::give_back(std::string&& block) {
    if (block.capacity() != block_size || blocks_.size() >= most_blocks) {
        std::string().swap(block);
        return;
    }
    block.clear();
    blocks_.push_back(std::move(block));
}

}  // namespace soul
