// The value display's formatting of a feed value: numbers get fixed decimals, digit grouping,
// sign prefixes and a suffix; other texts get the prefixes and the suffix; no data gives the
// empty message. The three flags tell which sign child to light.
#pragma once

#include <string>

namespace feed {

class number_formatter {
public:
    number_formatter(std::string value, std::string empty_message)
        : value_(std::move(value)), empty_message_(std::move(empty_message)) {}

    // decimal_places is held to 0..8, whatever the slot says.
    std::string format_number(std::string const& thousand_separator, std::string const& plus_prefix,
                              std::string const& minus_prefix, std::string const& suffix,
                              std::string const& decimal_point, int decimal_places, bool leading_zero,
                              std::string const& zero_replacement);

    bool zero() const { return zero_; }
    bool positive() const { return positive_; }
    bool negative() const { return negative_; }

private:
    bool zero_ = true;
    bool positive_ = false;
    bool negative_ = false;
    std::string value_;
    std::string empty_message_;
};

// The text with every backslash dropped and the character after it kept as it is.
std::string unescape_backslashes(std::string const& text);

}  // namespace feed
