// The renderer's end of one ticker's channels for tests: it opens the named event, the element
// slot and the section channel, asks for the next element and reads what it was given.
// One test thread only.
#pragma once

#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "channels/channel_names.hpp"
#include "channels/element_record_reader.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"
#include "channels/section_channel.hpp"
#include "pal/windows.h"
#include "raw_listener.hpp"
#include "soul/loop/asyncore.hpp"

struct renderer_side {
    named_event event;
    named_mapping slot;
    section_channel sections;

    explicit renderer_side(std::string const& ticker_name)
        : event(element_event_name(ticker_name)),
          slot(element_slot_name(ticker_name), channel_size),
          sections(ticker_name) {}

    bool event_signalled() const { return WaitForSingleObject(event.handle(), 0) == WAIT_OBJECT_0; }

    // Signals the event, steps the loop until the service has handed the slot back, and
    // returns the record.
    std::string request(soul::asyncore& loop) {
        BOOST_REQUIRE(SetEvent(event.handle()));
        BOOST_REQUIRE(step_until(loop, [&] { return !event_signalled(); }));
        return record();
    }

    // The record in the slot: "no element", or the design followed by " label/attribute=text"
    // for each value.
    std::string record() const {
        element_record_reader reader(slot.view(), slot.size());
        std::string text;
        reader.read_header(text);
        if (text.empty()) return "no element";
        std::string label, attribute, value;
        while (reader.read_value(label, attribute, value)) text += " " + label + "/" + attribute + "=" + value;
        return text;
    }

    std::vector<std::string> titles() {
        std::vector<std::string> found;
        BOOST_REQUIRE(sections.read_titles(5000, found));
        return found;
    }
};
