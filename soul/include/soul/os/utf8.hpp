// Conversion between UTF-8 (std::string), UTF-16 (one code unit per wchar_t) and Latin-1, the
// sizes those conversions need, and UTF-8 validation. UTF-16 is read by the platform layer's one
// decoder (pal/utf16.h, inline as these). Stateless inline functions: any thread, compiled into
// every program and plug-in that converts text.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "pal/utf16.h"

namespace soul {
namespace utf8 {

namespace detail {

// Bits tested on a lead byte for each sequence length (0x40 is skipped); the trailing 0 ends
// every scan. An encoded lead byte holds fewer value bits than the threshold of its length.
inline constexpr unsigned thresholds[7] = {0x80, 0x20, 0x10, 0x08, 0x04, 0x02, 0};
inline constexpr unsigned lead_prefixes[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

inline constexpr unsigned replacement_character = 0xFFFD;
inline constexpr unsigned largest_code_point = 0x10FFFF;
// The early six-byte form carries 31 bits; larger values cannot be encoded at all.
inline constexpr unsigned largest_encodable_value = 0x7FFFFFFF;

// Decodes one UTF-8 sequence at p (p != end, and *p is not the terminator of NUL-terminated
// text) and advances p past it. `end` bounds a range; a null `end` means NUL-terminated text,
// where the terminator stops the sequence because it is no continuation byte. Never reads at or
// past `end` nor past a NUL. A stray continuation byte, a 0xFE/0xFF lead, or a sequence cut short
// (by the end, the terminator or a byte that is no continuation byte) consumes the bytes looked
// at up to the first bad one and gives U+FFFD.
inline unsigned decode_utf8(const char*& p, const char* end) {
    const unsigned lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80) return lead;
    if (lead < 0xC0 || lead >= 0xFE) return replacement_character;
    std::size_t count = 0;
    unsigned mask = thresholds[0];
    while (lead & mask) {
        ++count;
        mask = thresholds[count];
    }
    unsigned value = lead & (mask - 1);
    for (; count != 0; --count) {
        if (p == end) return replacement_character;
        const unsigned next = static_cast<unsigned char>(*p);
        if ((next & 0xC0) != 0x80) return replacement_character;
        value = (value << 6) | (next & 0x3F);
        ++p;
    }
    return value;
}

// UTF-16 units that append_utf16 writes for a code point.
inline std::size_t utf16_units(unsigned code_point) {
    return code_point >= 0x10000 && code_point <= largest_code_point ? 2 : 1;
}

// Writes a code point as one unit or a surrogate pair; beyond U+10FFFF there is no UTF-16 form,
// so U+FFFD is written.
inline void append_utf16(wchar_t*& dst, unsigned code_point) {
    if (code_point < 0x10000) {
        *dst++ = static_cast<wchar_t>(code_point);
    } else if (code_point <= largest_code_point) {
        const unsigned offset = code_point - 0x10000;
        *dst++ = static_cast<wchar_t>(0xD800 | (offset >> 10));
        *dst++ = static_cast<wchar_t>(0xDC00 | (offset & 0x3FF));
    } else {
        *dst++ = static_cast<wchar_t>(replacement_character);
    }
}

inline char to_latin1_char(unsigned code_point, char replacement) {
    return code_point <= 0xFF ? static_cast<char>(code_point) : replacement;
}

}  // namespace detail

// ---- Counting single characters ----

// True for the bytes below 0x80, which are characters of their own.
inline bool is_single_byte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Bytes of the UTF-8 form of a code point, 1 to 6. A value beyond 31 bits is written as U+FFFD,
// so it counts 3.
inline std::size_t encoded_size(unsigned code_point) {
    if (code_point < 0x80) return 1;
    if (code_point > detail::largest_encodable_value) code_point = detail::replacement_character;
    std::size_t k = 0;
    do {
        code_point >>= 6;
        ++k;
    } while (code_point >= detail::thresholds[k]);
    return k + 1;
}

// Bytes of the UTF-8 form of a Latin-1 character.
inline std::size_t encoded_size_latin1(unsigned char c) {
    return c < 0x80 ? 1 : 2;
}

// Length of the sequence a lead byte starts: 1 below 0x80 and for a continuation byte (which
// counts as a sequence of its own), otherwise the number of leading one bits.
inline std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80 || !(lead & 0x40)) return 1;
    std::size_t count = 0;
    while (count < 8 && (lead & (0x80u >> count))) ++count;
    return count;
}

// Length of the sequence as the table-driven decoding scan reads it from the lead alone; unlike
// sequence_length a continuation byte counts 2 to 7.
inline std::size_t lead_sequence_length(char lead) {
    const unsigned byte = static_cast<unsigned char>(lead);
    std::size_t count = 0;
    unsigned mask = detail::thresholds[0];
    while (byte & mask) {
        ++count;
        mask = detail::thresholds[count];
    }
    return count + 1;
}

// ---- Single code points (pointers advance past what was read or written) ----

// Code point of the next UTF-8 sequence of NUL-terminated text; reads no further than the
// terminator (a cut-short or malformed sequence gives U+FFFD).
inline unsigned next_code_point(const char*& p) {
    return detail::decode_utf8(p, nullptr);
}

// Code point of the next character of NUL-terminated UTF-16 text, a surrogate pair combined;
// a lone surrogate gives U+FFFD and consumes one unit.
inline unsigned next_utf16_code_point(const wchar_t*& p) {
    return pal::decode_utf16(p, nullptr);
}

// Writes the UTF-8 bytes of a code point (up to six, the early long forms included); a value
// beyond 31 bits is written as U+FFFD.
inline void append_utf8(char*& dst, unsigned code_point) {
    if (code_point < 0x80) {
        *dst++ = static_cast<char>(code_point);
        return;
    }
    if (code_point > detail::largest_encodable_value) code_point = detail::replacement_character;
    char trail[5];
    std::size_t k = 0;
    do {
        trail[k] = static_cast<char>(0x80 | (code_point & 0x3F));
        code_point >>= 6;
        ++k;
    } while (code_point >= detail::thresholds[k]);
    *dst++ = static_cast<char>(detail::lead_prefixes[k] | code_point);
    while (k != 0) *dst++ = trail[--k];
}

// One UTF-8 sequence of NUL-terminated text to one or two UTF-16 units.
inline void utf8_char_to_utf16(const char*& src, wchar_t*& dst) {
    detail::append_utf16(dst, detail::decode_utf8(src, nullptr));
}

// One code point of NUL-terminated UTF-16 text (one unit or a pair) to its UTF-8 bytes.
inline void utf16_char_to_utf8(const wchar_t*& src, char*& dst) {
    append_utf8(dst, pal::decode_utf16(src, nullptr));
}

// ---- Counting whole texts (terminators not counted) ----

// Number of code points of UTF-8 text, each malformed part counting as one.
inline std::size_t length(const char* s) {
    std::size_t count = 0;
    while (*s) {
        detail::decode_utf8(s, nullptr);
        ++count;
    }
    return count;
}

inline std::size_t length(const char* begin, const char* end) {
    std::size_t count = 0;
    while (begin != end) {
        detail::decode_utf8(begin, end);
        ++count;
    }
    return count;
}

// Number of code points of NUL-terminated UTF-16 text; a pair counts once.
inline std::size_t utf16_length(const wchar_t* s) {
    std::size_t count = 0;
    while (*s) {
        pal::decode_utf16(s, nullptr);
        ++count;
    }
    return count;
}

// UTF-16 units that to_utf16 writes for UTF-8 text.
inline std::size_t utf16_size(const char* s) {
    std::size_t size = 0;
    while (*s) size += detail::utf16_units(detail::decode_utf8(s, nullptr));
    return size;
}

inline std::size_t utf16_size(const char* begin, const char* end) {
    std::size_t size = 0;
    while (begin != end) size += detail::utf16_units(detail::decode_utf8(begin, end));
    return size;
}

// UTF-8 bytes that from_utf16 writes for UTF-16 text.
inline std::size_t utf8_size(const wchar_t* s) {
    std::size_t size = 0;
    while (*s) size += encoded_size(pal::decode_utf16(s, nullptr));
    return size;
}

inline std::size_t utf8_size(const wchar_t* begin, const wchar_t* end) {
    std::size_t size = 0;
    while (begin != end) size += encoded_size(pal::decode_utf16(begin, end));
    return size;
}

// UTF-8 bytes that from_latin1 writes for Latin-1 text.
inline std::size_t utf8_size_latin1(const char* s) {
    std::size_t size = 0;
    for (; *s; ++s) size += encoded_size_latin1(static_cast<unsigned char>(*s));
    return size;
}

inline std::size_t utf8_size_latin1(const char* begin, const char* end) {
    std::size_t size = 0;
    for (; begin != end; ++begin) size += encoded_size_latin1(static_cast<unsigned char>(*begin));
    return size;
}

// ---- Whole texts: the one-pointer forms take NUL-terminated text and write the terminator
// too; the range forms write none. The output must hold what the matching size function counts
// (plus the terminator). ----

inline void to_utf16(const char* s, wchar_t* out) {
    while (*s) detail::append_utf16(out, detail::decode_utf8(s, nullptr));
    *out = 0;
}

inline void to_utf16(const char* begin, const char* end, wchar_t* out) {
    while (begin != end) detail::append_utf16(out, detail::decode_utf8(begin, end));
}

// Converts NUL-terminated UTF-8 text until the output range is full or the terminator is
// reached (the terminator is written when room is left). A surrogate pair that no longer fits
// is not started.
inline void to_utf16_fill(const char* src, wchar_t* out_begin, wchar_t* out_end) {
    while (out_begin != out_end) {
        if (*src == 0) {
            *out_begin = 0;
            return;
        }
        const char* next = src;
        const unsigned code_point = detail::decode_utf8(next, nullptr);
        if (detail::utf16_units(code_point) > static_cast<std::size_t>(out_end - out_begin)) return;
        detail::append_utf16(out_begin, code_point);
        src = next;
    }
}

inline void from_utf16(const wchar_t* s, char* out) {
    while (*s) append_utf8(out, pal::decode_utf16(s, nullptr));
    *out = 0;
}

inline void from_utf16(const wchar_t* begin, const wchar_t* end, char* out) {
    while (begin != end) append_utf8(out, pal::decode_utf16(begin, end));
}

inline void from_latin1(const char* s, char* out) {
    for (; *s; ++s) append_utf8(out, static_cast<unsigned char>(*s));
    *out = 0;
}

inline void from_latin1(const char* begin, const char* end, char* out) {
    for (; begin != end; ++begin) append_utf8(out, static_cast<unsigned char>(*begin));
}

// UTF-8 to Latin-1, one byte per code point (length counts them); a code point above 255 or a
// malformed part becomes `replacement`.
inline void to_latin1(const char* s, char* out, char replacement) {
    while (*s) *out++ = detail::to_latin1_char(detail::decode_utf8(s, nullptr), replacement);
    *out = 0;
}

// Fills the output range from NUL-terminated UTF-8 text, stopping early at the terminator (which
// is written when room is left).
inline void to_latin1(const char* src, char* out_begin, char* out_end, char replacement) {
    while (out_begin != out_end) {
        if (*src == 0) {
            *out_begin = 0;
            return;
        }
        *out_begin++ = detail::to_latin1_char(detail::decode_utf8(src, nullptr), replacement);
    }
}

// ---- String converters ----

inline std::string from_wstring(std::wstring const& text) {
    if (text.empty()) return std::string();
    const wchar_t* begin = text.data();
    const wchar_t* end = begin + text.size();
    std::string result(utf8_size(begin, end), '\0');
    from_utf16(begin, end, &result[0]);
    return result;
}

inline std::wstring to_wstring(std::string const& text) {
    if (text.empty()) return std::wstring();
    const char* begin = text.data();
    const char* end = begin + text.size();
    std::wstring result(utf16_size(begin, end), L'\0');
    to_utf16(begin, end, &result[0]);
    return result;
}

// ---- Validation (strict UTF-8: at most four bytes, no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no NUL) ----

// Rejects the overlong two-byte leads 0xC0 and 0xC1.
inline bool valid_two_byte_lead(unsigned char lead) {
    return (lead & 0x1F) >= 2;
}

// Rejects surrogates (0xED then 0xA0..0xBF) and overlong forms (0xE0 then 0x80..0x9F).
inline bool valid_three_byte_start(unsigned char lead, unsigned char second) {
    if (lead == 0xED && second >= 0xA0 && second <= 0xBF) return false;
    if (lead == 0xE0 && second >= 0x80 && second <= 0x9F) return false;
    return true;
}

// Rejects overlong forms (0xF0 below 0x90), code points beyond U+10FFFF (0xF4 from 0x90, and
// the leads 0xF5..0xF7).
inline bool valid_four_byte_start(unsigned char lead, unsigned char second) {
    if (lead == 0xF0) return second >= 0x90;
    if (lead == 0xF4) return second < 0x90;
    return lead >= 0xF1 && lead <= 0xF3;
}

// Checks the sequence at p, reading nothing at or past `end`. Gives (end, 0) when p is null or
// at the end, (start, length) with p after the sequence when it is valid, and (null, 0) when it
// is invalid or a NUL; after a bad continuation byte p is left after the last good byte.
inline std::pair<const char*, std::size_t> check_sequence(const char*& p, const char* end) {
    typedef std::pair<const char*, std::size_t> result;
    if (p == nullptr || p == end) return result(end, 0);
    if (*p == 0) return result(nullptr, 0);
    const char* start = p;
    const unsigned char lead = static_cast<unsigned char>(*p);
    const std::size_t len = sequence_length(lead);
    if (len > 4 || end - p < static_cast<std::ptrdiff_t>(len)) return result(nullptr, 0);
    ++p;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char next = static_cast<unsigned char>(*p);
        if (next < 0x80 || next > 0xBF) return result(nullptr, 0);
        ++p;
    }
    const unsigned char second = len > 1 ? static_cast<unsigned char>(start[1]) : 0;
    bool valid = false;
    switch (len) {
    case 1: valid = lead < 0x80; break;
    case 2: valid = valid_two_byte_lead(lead); break;
    case 3: valid = valid_three_byte_start(lead, second); break;
    case 4: valid = valid_four_byte_start(lead, second); break;
    }
    if (!valid) return result(nullptr, 0);
    return result(start, len);
}

// True when the next sequence is valid or p is at the end (or null).
inline bool is_valid_sequence(const char*& p, const char* end) {
    if (p == nullptr || p == end) return true;
    return check_sequence(p, end).first != nullptr;
}

// True when every sequence up to `end` is valid; a null p counts as valid.
inline bool is_valid(const char* p, const char* end) {
    if (p == nullptr) return true;
    while (p != end) {
        if (check_sequence(p, end).first == nullptr) return false;
    }
    return true;
}

}  // namespace utf8
}  // namespace soul
