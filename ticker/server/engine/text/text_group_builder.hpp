// Builds the elements of groups made from plain text: word elements with optional start and end
// elements, design switches and icon elements at tags, and the one-element flip group that
// carries the whole text. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "engine/text/text_group_tables.hpp"
#include "engine/ticker_element.hpp"

// What an operator gives for a group made from text.
struct text_group_request {
    std::string text;
    std::string design;  // the design of the text words
    std::string startdesign;
    std::string enddesign;
    std::string textpart;  // the label of the text value of words in `design`
    int padding = 0;
    std::string logmsg;
    std::string on_enter;
};

// The elements of the group, in order, keyed by their ordinal ("0000", "0001", ...; wider when
// the group has more than 10,000 ordinals, so that key order stays the order of the text).
// Only the first element carries the log message and the operator's onEnter command.
std::vector<TickerElement> build_text_elements(text_group_request const& request, text_group_tables const& tables);

// The words of the text as the builder sees them: base64 decoded when the text starts with the
// encoded marker, one word when it then starts with the raw marker, else cut at the tags of the
// tables (icon tags first, then design tags, each in key order) and into words.
std::vector<std::string> text_group_words(std::string const& text, text_group_tables const& tables);

// The one element of a flip group: key "a", the whole text as its text value, an optional
// duration (when above 0) and onEnter and onExit commands (when not empty).
TickerElement make_flip_element(std::string const& text, std::string const& design, std::string const& textpart,
                                std::string const& logmsg, int duration, std::string const& on_enter,
                                std::string const& on_exit);
