/*
 * Run-once names come from one atomic counter, so callers on any thread get distinct numbers
 * between restarts.
 */
#include "engine/run_once_numbering.hpp"

#include <atomic>

namespace {

std::atomic<unsigned long long> next_number(0);

}  // namespace

std::string next_run_once_group_name() {
    return "runonce_" + std::to_string(next_number++);
}

void restart_run_once_numbering() {
    next_number = 0;
}
