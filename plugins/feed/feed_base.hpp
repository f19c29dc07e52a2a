// The common base of the feed plug-ins: the four shared parameters, the per-instance object
// (its share of the process's feed receiver and a field counter), the throttled per-field
// update and the exported entry points (feed_base.cpp). Each plug-in library compiles the base
// in and supplies the hooks below. Host thread only.
#pragma once

#include "nuvutil/objects.hpp"
#include "nuvutil/registrar.hpp"

#include <string>

namespace feed {

// Supplied by each plug-in.
extern const char* const plugin_name;
extern const char* const own_info_text;  // after the name line and the common text
void register_own_parameters(nuvutil::parameter_registrar& registrar);
// The plug-in's action with the value at the instance's path ("" for a path never delivered):
// lorquin's apply_value, zandril's apply_range, trovisk's apply_name_match.
void apply(void* block, std::string const& value, nuvutil::container const& container);
// What the plug-in does when both locator texts are empty (lorquin's clear_text).
void on_empty_key(void* block, nuvutil::container const& container);

// A String slot's text; a null slot reads as "".
std::string text_of(nuvutil::parameter_slot const& slot, void* block);

// The text every feed plug-in puts after its name line in its info text.
extern const char* const common_info_text;

}  // namespace feed
