// Conversion between the layer's UTF-16 wide strings (one code unit per WCHAR) and the
// UTF-8 byte strings of Linux paths and arguments. Pure functions; any thread.
// Malformed input never makes them read past its end: each bad unit or byte becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace pal {

// The one UTF-16 decoder of the system (the core library's conversions call it too): the code
// point at p, p advanced past it. p is not at the end (nor at the terminator of NUL-terminated
// text). A high surrogate followed by a low one is a pair, two units; any other surrogate gives
// U+FFFD and consumes one unit. An element above 0xFFFF (a code point held whole in a 32-bit
// wchar_t) is that code point, or U+FFFD beyond U+10FFFF. A null end means NUL-terminated text:
// the terminator ends a pair as any unit that is no low surrogate does, and is never passed.
inline unsigned decode_utf16(const wchar_t*& p, const wchar_t* end) {
    const unsigned unit = static_cast<unsigned>(static_cast<std::make_unsigned_t<wchar_t>>(*p++));
    if (unit < 0xD800) return unit;
    if (unit <= 0xDBFF) {
        if (p != end) {
            const unsigned low = static_cast<unsigned>(static_cast<std::make_unsigned_t<wchar_t>>(*p));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++p;
                return (((unit & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
            }
        }
        return 0xFFFD;
    }
    if (unit <= 0xDFFF || unit > 0x10FFFF) return 0xFFFD;
    return unit;
}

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
    const wchar_t* p = text.data();
    const wchar_t* const end = p + text.size();
    while (p != end) {
        const unsigned code_point = decode_utf16(p, end);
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

// A text argument that may be null, as the optional names of the Win32 calls are: empty for null.
inline std::string utf16_to_utf8_or_empty(const wchar_t* text) {
    return text == nullptr ? std::string() : utf16_to_utf8(text);
}

}  // namespace pal
