// The named objects of one ticker's channels: the literal prefix followed by the ticker name,
// byte for byte, the check that a ticker name fits all of them, and the size of the two
// shared-memory areas. Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "pal/named.h"

// Bytes of the element slot and of the section area.
const unsigned channel_size = 16384;

// The prefixes of a ticker's object names.
const char element_event_prefix[] = "event";
const char element_slot_prefix[] = "mem";
const char section_mutex_prefix[] = "sectionmutex";
const char section_area_prefix[] = "sections";

// The element channel's manual-reset event: signalled means the slot is free.
inline std::string element_event_name(std::string const& ticker_name) {
    return element_event_prefix + ticker_name;
}
// The element channel's slot, which holds one element_record.
inline std::string element_slot_name(std::string const& ticker_name) {
    return element_slot_prefix + ticker_name;
}
// The mutex that guards every write and read of the section area.
inline std::string section_mutex_name(std::string const& ticker_name) {
    return section_mutex_prefix + ticker_name;
}
// The section area, which holds one section_list.
inline std::string section_area_name(std::string const& ticker_name) {
    return section_area_prefix + ticker_name;
}

// The most characters (UTF-16, as the system counts an object name) of a ticker name that fits
// its objects' names after the longest prefix, in any script.
constexpr std::size_t longest_ticker_name_characters =
    pal::longest_object_name - (std::max({sizeof element_event_prefix, sizeof element_slot_prefix,
                                          sizeof section_mutex_prefix, sizeof section_area_prefix}) -
                                1);

// No longer ticker name fits its objects' names, in bytes: no character takes more than three
// bytes of UTF-8 for each UTF-16 character it counts.
constexpr std::size_t longest_ticker_name = longest_ticker_name_characters * 3;

// Whether the system takes every object name of the ticker for its length: the prefix and the
// ticker name are at most pal::longest_object_name characters. A name that is not is refused
// before anything is made or logged with it.
inline bool ticker_name_fits_objects(std::string const& ticker_name) {
    // A longer name is refused without being copied or read.
    if (ticker_name.size() > longest_ticker_name) return false;
    for (const char* prefix : {element_event_prefix, element_slot_prefix, section_mutex_prefix, section_area_prefix})
        if (pal::object_name_length(prefix + ticker_name) > pal::longest_object_name) return false;
    return true;
}
