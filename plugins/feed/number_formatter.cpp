/*
 * Formats a feed value for display and records its sign. format_number resets its three flags on
 * every call and sets them from the value, and the caller reads them afterwards to choose which
 * sign child to light. unescape_backslashes prepares the separator, suffix and decimal-point texts
 * that are passed in.
 */
#include "number_formatter.hpp"

#include <cstdio>
#include <string>

namespace feed {

namespace {

// What the feed sends for "no data"; a value that begins with it counts as none.
const char no_data_marker[] = "-1.23457e+009";

const char text_characters[] = "/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr int max_decimal_places = 8;

}  // namespace

// For example, "\\t" gives "t"; a backslash at the very end is dropped together with the missing
// character after it.
std::string unescape_backslashes(std::string const& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) break;
        }
        result += text[i];
    }
    return result;
}

std::string number_formatter::format_number(std::string const& thousand_separator, std::string const& plus_prefix,
                                            std::string const& minus_prefix, std::string const& suffix,
                                            std::string const& decimal_point, int decimal_places, bool leading_zero,
                                            std::string const& zero_replacement) {
    zero_ = true;
    positive_ = false;
    negative_ = false;
    // An empty value, or one that starts with the marker, returns the empty message with only the
    // zero flag set.
    if (value_.empty() || value_.compare(0, sizeof no_data_marker - 1, no_data_marker) == 0) return empty_message_;

    std::string working;
    // Any letter or "/" marks the value as text, which is kept as given and receives only the
    // prefixes and the suffix.
    if (value_.find_first_of(text_characters) != std::string::npos) {
        zero_ = false;
        working = value_;
    } else {
        float number = 0;
        // A value that cannot be parsed counts as 0.
        if (std::sscanf(value_.c_str(), "%f", &number) != 1) number = 0;
        if (number != 0)
            zero_ = false;
        else if (!zero_replacement.empty())
            return zero_replacement;

        if (decimal_places < 0) decimal_places = 0;
        if (decimal_places > max_decimal_places) decimal_places = max_decimal_places;
        // The largest float has 39 digits before the point.
        char printed[64];
        std::snprintf(printed, sizeof printed, "%0.*f", decimal_places, static_cast<double>(number));
        const std::string text = printed;

        const std::size_t point = text.find('.');
        const std::size_t before = point == std::string::npos ? text.size() : point;
        // With no decimals the integer "0" is kept, so a zero never formats as an empty string.
        const bool keep_leading_zero = leading_zero || decimal_places == 0;

        std::size_t first = 0;
        std::size_t count = before;
        if (!text.empty() && text[0] == '-') {
            zero_ = false;
            negative_ = true;
            positive_ = false;
            working = "-";
            first = 1;
            count = before - 1;
        }
        // With two places and leading_zero off, "0.25" becomes ".25".
        if (!keep_leading_zero && count > 0 && text[first] == '0') {
            ++first;
            --count;
        }
        std::string grouped;
        // Digits are copied from right to left, with a separator after every third digit except
        // the last. For example, "-1234.50" gives first 1, count 4 and "1,234", and the later step
        // turns it into the minus prefix followed by "1,234.50".
        for (std::size_t taken = 0; taken < count; ++taken) {
            grouped.insert(grouped.begin(), text[first + count - 1 - taken]);
            if ((taken + 1) % 3 == 0 && taken + 1 < count) grouped.insert(0, thousand_separator);
        }
        working += grouped;
        if (decimal_places != 0 && point != std::string::npos) working += decimal_point + text.substr(point + 1);
    }

    // A text value that starts with "-" also has that character replaced by the minus prefix and
    // counts as negative.
    if (!working.empty() && working[0] == '-') {
        working.replace(0, 1, minus_prefix);
        negative_ = true;
        positive_ = false;
    } else if (!zero_) {
        working.insert(0, plus_prefix);
        positive_ = true;
        negative_ = false;
    }
    return working + suffix;
}

}  // namespace feed
