// The named objects of one ticker's channels: the literal prefix followed by the ticker name,
// byte for byte, and the size of the two shared-memory areas. Pure functions; any thread.
#pragma once

#include <string>

// Bytes of the element slot and of the section area.
const unsigned channel_size = 16384;

// The element channel's manual-reset event: signalled means the slot is free.
inline std::string element_event_name(std::string const& ticker_name) {
    return "event" + ticker_name;
}
// The element channel's slot, which holds one element_record.
inline std::string element_slot_name(std::string const& ticker_name) {
    return "mem" + ticker_name;
}
// The mutex that guards every write and read of the section area.
inline std::string section_mutex_name(std::string const& ticker_name) {
    return "sectionmutex" + ticker_name;
}
// The section area, which holds one section_list.
inline std::string section_area_name(std::string const& ticker_name) {
    return "sections" + ticker_name;
}
