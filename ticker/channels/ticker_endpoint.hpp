// ticker_endpoint: the service's end of one ticker's element channel: the event "event" + name
// (signalled when the renderer wants the next element) and the 16384-byte slot "mem" + name that
// the element_record goes into. The supplier derives from it. Used on the loop's thread only.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "channels/element_record.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"

class ticker_endpoint {
public:
    // Creates or opens the event, then the slot; when the slot fails, the event is closed before
    // the Windows error ("Couldn't create mapping named ..." or "Couldn't map view") leaves.
    explicit ticker_endpoint(std::string const& ticker_name);
    ticker_endpoint(ticker_endpoint const&) = delete;
    ticker_endpoint& operator=(ticker_endpoint const&) = delete;
    // Unmaps and closes the slot, then closes the event.
    ~ticker_endpoint();

    // Hands the slot to the renderer: ResetEvent. Throws the Windows error "Couldn't reset event";
    // the event then stays signalled, so the loop asks for the element again.
    void reset_event();
    // Writes the element as an element_record into the slot; false when it did not fit and the
    // empty record was written in its place.
    bool write_element(std::string const& key, std::string const& design, std::list<record_value> const& values);
    // Writes the empty record: no element.
    void write_empty_element();
    // Whether another process shrank the slot's file: what is written no longer reaches the
    // renderer.
    bool slot_lost() const { return slot_.lost(); }

    // The event the renderer sets to ask for the next element; the loop waits on it.
    HANDLE request_event() const { return event_.handle(); }

private:
    named_event event_;
    named_mapping slot_;
};
