/*
 * Counts live slots per dispatcher address in one map under one mutex, shared by all threads; a
 * slot adds one on construction and removes one on destruction, erasing the entry at zero.
 */
#include "service/loop_wait_slot.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

const char* const too_many_tickers_text = "Too many tickers: the service runs at most 61 tickers at a time";

namespace {

std::mutex claims_mutex;
std::map<soul::event_dispatcher const*, std::size_t> claims;

}  // namespace

loop_wait_slot::loop_wait_slot(soul::event_dispatcher const& dispatcher) : dispatcher_(&dispatcher) {
    std::lock_guard<std::mutex> lock(claims_mutex);
    std::size_t& count = claims[dispatcher_];
    // With 61 held, the 62nd claim throws before incrementing, so the count stays 61 and that
    // slot's destructor never runs.
    if (count >= suppliers_per_loop) throw std::runtime_error(too_many_tickers_text);
    ++count;
}

loop_wait_slot::~loop_wait_slot() {
    std::lock_guard<std::mutex> lock(claims_mutex);
    std::map<soul::event_dispatcher const*, std::size_t>::iterator entry = claims.find(dispatcher_);
    if (entry == claims.end()) return;
    if (--entry->second == 0) claims.erase(entry);
}

std::size_t loop_wait_slot::claimed(soul::event_dispatcher const& dispatcher) {
    std::lock_guard<std::mutex> lock(claims_mutex);
    std::map<soul::event_dispatcher const*, std::size_t>::const_iterator entry = claims.find(&dispatcher);
    return entry == claims.end() ? 0 : entry->second;
}
