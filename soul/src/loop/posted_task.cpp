#include "soul/loop/posted_task.hpp"

namespace soul {

void posted_task::destroy(posted_task* task) noexcept {
    task_block_cache* const origin = task->origin_;
    if (origin == nullptr) {
        delete task;
        return;
    }
    // The block starts where the whole task object does.
    void* const block = dynamic_cast<void*>(task);
    task->~posted_task();
    origin->give_back(block);
}

}  // namespace soul
