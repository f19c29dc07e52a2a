/*
 * Copies the text, with one flag switched off at each opening brace and on at the next closing
 * one.
 */
#include "strip_formatters.hpp"

std::string strip_formatters(std::string text) {
    std::string stripped;
    bool copying = true;
    for (char c : text) {
        // Tested first, so a closing brace met while copying is kept.
        if (c == '}' && !copying)
            copying = true;
        else if (c == '{')
            copying = false;
        else if (copying)
            stripped += c;
    }
    return stripped;
}
