// loop_wait_slot: a claim on one of the places a loop's wait has for suppliers. One wait takes
// at most 63 objects: the completion port's event, the notify event and 61 suppliers; a 62nd
// supplier would make every wait of the loop fail, so it is refused before it registers.
// Claims are counted per dispatcher, process-wide; any thread.
#pragma once

#include <cstddef>

namespace soul {
class event_dispatcher;
}

// Why a ticker beyond the loop's places is refused.
extern const char* const too_many_tickers_text;

class loop_wait_slot {
public:
    // Suppliers one loop can wait on.
    static const std::size_t suppliers_per_loop = 61;

    // Claims a place on the dispatcher; std::runtime_error with too_many_tickers_text when all
    // are taken.
    explicit loop_wait_slot(soul::event_dispatcher const& dispatcher);
    // Gives the place back.
    ~loop_wait_slot();

    loop_wait_slot(loop_wait_slot const&) = delete;
    loop_wait_slot& operator=(loop_wait_slot const&) = delete;

    // Places claimed on the dispatcher now.
    static std::size_t claimed(soul::event_dispatcher const& dispatcher);

private:
    soul::event_dispatcher const* dispatcher_;
};
