/*
 * Checks whether a text starts with the raw or the encoded four-byte marker.
 */
#include "engine/text/text_markers.hpp"

bool starts_with_raw_marker(std::string const& text) {
    return text.size() >= 4 && text.compare(0, 4, "\xFF\xFF\xFF\xFF") == 0;
}

bool starts_with_encoded_marker(std::string const& text) {
    return text.size() >= 61 && text.compare(0, 4, "////") == 0;
}
