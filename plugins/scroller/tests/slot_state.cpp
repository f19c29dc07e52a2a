/*
 * Answers whether a ticker's element slot is full by polling its named event.
 */
#include "slot_state.hpp"

#include "channels/channel_names.hpp"
#include "channels/named_event.hpp"

bool element_slot_full(std::string const& ticker_name) {
    named_event event(element_event_name(ticker_name));
    // A zero timeout never blocks; an unsignaled event counts as full.
    return WaitForSingleObject(event.handle(), 0) == WAIT_TIMEOUT;
}
