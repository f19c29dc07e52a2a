// lorquin: shows a feed value as the text of its container, reformatted when it is a number,
// and lights one of the container's first three children by the value's sign (negative,
// positive, zero or no data).
#include "feed_base.hpp"
#include "number_formatter.hpp"

#include "nuvutil/commands.hpp"

namespace feed {

// The base uses this name for plug-in registration, the first line of the info text, and the
// prefix of its log lines.
const char* const plugin_name = "lorquin";
const char* const own_info_text =
    "Show veratim: Show as given, do not interpret and reformat.\n"
    "Plus prefix: Use this prefix for positive values.\n"
    "Minus prefix: Use this prefix for negative values.\n"
    "Suffix: Append this suffix.\n"
    "Decimal point: Use these characters as a decimal point.\n"
    "Leading zero: Use leading zero for values less than one.\n"
    "Zero replacement: Use this string when value is zero.\n"
    "Show message when no data: If checked, the contents of the 'Empty Message'\n"
    "   field will be set as text if the locator is not found in the cache.\n"
    "   If this is unchecked, the text geometry will be left unmodified.\n"
    "Empty Message: Text to set if the locator is unregistered.\n";

namespace {
// These slots are bound to their parameters by register_own_parameters and are read per instance
// through the block.
nuvutil::parameter_slot verbatim, thousand_separator, plus_prefix, minus_prefix, suffix, decimal_point, decimal_places,
    leading_zero, zero_replacement, show_empty_string, empty_string;
}

void register_own_parameters(nuvutil::parameter_registrar& r) {
    r.register_bool(verbatim, "verbatim", "Show verbatim", 0, false);
    r.register_string(thousand_separator, "thousand_separator", "Thousand separator", ",", 8, 64, "", false);
    r.register_string(plus_prefix, "plus_prefix", "Plus prefix", "", 8, 64, "", false);
    r.register_string(minus_prefix, "minus_prefix", "Minus prefix", "-", 8, 64, "", false);
    r.register_string(suffix, "suffix", "Suffix", "", 8, 64, "", false);
    r.register_string(decimal_point, "decimal_point", "Decimal point", ".", 2, 2, "", false);
    r.register_int(decimal_places, "decimal_places", "Decimal Places", 2, 0, 8, false);
    r.register_bool(leading_zero, "leading_zero", "Leading zero", 1, false);
    r.register_string(zero_replacement, "zero_replacement", "Zero replacement", "", 8, 64, "", false);
    r.register_bool(show_empty_string, "show_empty_string", "Show message when no data", 1, false);
    r.register_string(empty_string, "empty_string", "Empty message", "N/A", 32, 256, "", false);
}

// Sets the container's text to the value, formatted as a number unless shown verbatim, and
// lights the sign children.
void apply_value(void* block, std::string const& value, nuvutil::container const& container) {
    // Verbatim text skips the no-data check and the formatting, and it leaves the sign children
    // unchanged.
    if (verbatim.int_in(block)) {
        nuvutil::set_text(value.c_str(), container);
        return;
    }
    // With the message option off, an empty value leaves the container's text unchanged, as the
    // info text describes.
    if (!show_empty_string.int_in(block) && value.empty()) return;

    // The empty-message parameter is the text the formatter returns for a value that is empty or
    // marked as no data.
    number_formatter formatter(value, text_of(empty_string, block));
    // Backslash escapes are undone in the separator, suffix and decimal point, but not in the two
    // prefixes or the zero replacement.
    const std::string text =
        formatter.format_number(unescape_backslashes(text_of(thousand_separator, block)), text_of(plus_prefix, block),
                                text_of(minus_prefix, block), unescape_backslashes(text_of(suffix, block)),
                                unescape_backslashes(text_of(decimal_point, block)), decimal_places.int_in(block),
                                leading_zero.int_in(block) != 0, text_of(zero_replacement, block));
    nuvutil::set_text(text.c_str(), container);

    // Children are lit in the order negative, positive, zero. A no-data value leaves only the zero
    // flag set, so it lights the third child as a zero does.
    const bool lit[] = {formatter.negative(), formatter.positive(), formatter.zero()};
    // The walk runs on a copy, so the caller's container keeps its position.
    nuvutil::container child = container;
    child.level_down();
    for (bool flag : lit) {
        // A container with fewer than three children has only the children that exist switched.
        if (!child.valid()) break;
        nuvutil::set_active_with_first_child(child, flag);
        child.next();
    }
}

void clear_text(void*, nuvutil::container const& container) {
    nuvutil::set_text("", container);
}

// The base's apply hook is routed to apply_value.
void apply(void* block, std::string const& value, nuvutil::container const& container) {
    apply_value(block, value, container);
}

// With both locator texts empty, the container's text is cleared.
void on_empty_key(void* block, nuvutil::container const& container) {
    clear_text(block, container);
}

}  // namespace feed
