/*
 * Pairs a named event with a shared slot of channel_size bytes, both named from the ticker, and
 * writes element records into that slot.
 */
#include "channels/ticker_endpoint.hpp"

#include "channels/channel_names.hpp"
#include "soul/os/win32_error.hpp"

ticker_endpoint::ticker_endpoint(std::string const& ticker_name)
    : event_(element_event_name(ticker_name)), slot_(element_slot_name(ticker_name), channel_size) {}

ticker_endpoint::~ticker_endpoint() {
    slot_.close();
    event_.close();
}

void ticker_endpoint::reset_event() {
    // A failed reset throws with the last Win32 error code.
    if (!ResetEvent(event_.handle())) soul::osutil::win32::throw_win32_error("Couldn't reset event", GetLastError());
}

bool ticker_endpoint::write_element(std::string const& key, std::string const& design,
                                    std::list<record_value> const& values) {
    return write_element_record(slot_.view(), slot_.size(), key, design, values);
}

void ticker_endpoint::write_empty_element() {
    write_empty_element_record(slot_.view());
}
