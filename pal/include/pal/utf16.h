// Conversion between the layer's UTF-16 wide strings (one code unit per WCHAR) and the
// UTF-8 byte strings of Linux paths and arguments. Pure functions; any thread.
// Malformed input never makes them read past its end: each bad unit or byte becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>

namespace pal {

// UTF-8 bytes to UTF-16 code units; an invalid or truncated sequence gives one U+FFFD per
// byte it consumed, code points above U+FFFF give a surrogate pair.
inline std::wstring utf8_to_utf16(const std::string& text) {
    std::wstring result;
    result.reserve(text.size());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code_point = 0;
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code_point = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code_point = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code_point = lead & 0x07u;
            minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                valid = false;
            else
                code_point = (code_point << 6) | (next & 0x3Fu);
        }
        if (valid && (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)))
            valid = false;
        if (!valid) {
            result.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            result.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
            result.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FFu)));
        } else {
            result.push_back(static_cast<wchar_t>(code_point));
        }
        i += length;
    }
    return result;
}

// UTF-16 code units to UTF-8 bytes; a lone surrogate gives U+FFFD. An element above U+FFFF
// (a code point held whole) is encoded as that code point.
inline std::string utf16_to_utf8(const std::wstring& text) {
    std::string result;
    result.reserve(text.size());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        char32_t code_point = static_cast<char32_t>(text[i]);
        if (code_point >= 0xD800 && code_point <= 0xDBFF && i + 1 < size) {
            const char32_t low = static_cast<char32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = 0xFFFD;
        if (code_point < 0x80) {
            result.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
            result.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        }
    }
    return result;
}

}  // namespace pal
