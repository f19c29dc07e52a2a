/*
 * Converts UTF-16 text to UTF-8 or to Windows-1252, following the WideCharToMultiByte contract.
 * UTF-8 goes through pal::utf16_to_utf8 as a whole. Windows-1252 is converted one code point at a
 * time: first by direct mapping through to_windows_1252, then, unless the caller forbids it, by
 * the sorted best-fit table, and otherwise by the default byte. An output size of 0 only measures
 * the result. Errors set the last error and return 0.
 */
#include "pal/code_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "pal/errors.h"
#include "pal/utf16.h"

namespace {

// Windows-1252 bytes 0x80..0x9F by code point; 0 where the byte is not in use (those five
// bytes map to the C1 control of the same value, as Windows round-trips them).
struct upper_mapping {
    unsigned code_point;
    unsigned char byte;
};

// Ordered by byte, 0x80 to 0x9F, one entry for each byte.
constexpr upper_mapping windows_1252_upper[] = {
    {0x20AC, 0x80}, {0x0081, 0x81}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x008D, 0x8D},
    {0x017D, 0x8E}, {0x008F, 0x8F}, {0x0090, 0x90}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94},
    {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x009D, 0x9D}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// The Windows-1252 byte of a code point; false when the code page has none.
bool to_windows_1252(unsigned code_point, unsigned char& byte) {
    // ASCII and 0xA0 to 0xFF have the same values in Unicode and Windows-1252. Only 0x80 to 0x9F
    // need the table.
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        byte = static_cast<unsigned char>(code_point);
        return true;
    }
    // A linear search over the 32 entries, because the table is ordered by byte rather than by
    // code point.
    for (const upper_mapping& mapping : windows_1252_upper) {
        if (mapping.code_point == code_point) {
            byte = mapping.byte;
            return true;
        }
    }
    return false;
}

// The byte Windows-1252 shows in place of a BMP character it lacks (a letter without its accent,
// a fullwidth form as ASCII), generated from the Unicode decompositions by
// pal/tools/generate_best_fit.py.
struct best_fit_mapping {
    std::uint16_t unit;
    unsigned char byte;
};

constexpr best_fit_mapping best_fit_1252[] = {
#include "text/best_fit_1252.inc"
};

// Strictly increasing units rule out both disorder and duplicate units, which the binary search
// below relies on.
constexpr bool sorted_by_unit(const best_fit_mapping* mappings, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i)
        if (mappings[i - 1].unit >= mappings[i].unit) return false;
    return true;
}
static_assert(sorted_by_unit(best_fit_1252, std::size(best_fit_1252)), "the best-fit table must be sorted");

bool best_fit_windows_1252(unsigned code_point, unsigned char& byte) {
    // The table holds only 16-bit units, so code points above the BMP never have a best fit.
    if (code_point > 0xFFFF) return false;
    const auto found =
        std::lower_bound(std::begin(best_fit_1252), std::end(best_fit_1252), code_point,
                         [](const best_fit_mapping& mapping, unsigned value) { return mapping.unit < value; });
    if (found == std::end(best_fit_1252) || found->unit != code_point) return false;
    byte = found->byte;
    return true;
}

int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide_text, int wide_length, LPSTR output, int output_size,
                        LPCSTR default_char, LPBOOL used_default_char) {
    // CP_ACP is taken to mean Windows-1252.
    const bool ansi = code_page == CP_ACP || code_page == 1252u;
    if (!ansi && code_page != CP_UTF8) return fail(ERROR_INVALID_PARAMETER);
    // Only WC_NO_BEST_FIT_CHARS is accepted, and only for Windows-1252. UTF-8 accepts no flags.
    if ((flags & ~(ansi ? WC_NO_BEST_FIT_CHARS : 0u)) != 0) return fail(ERROR_INVALID_FLAGS);
    const bool best_fit = (flags & WC_NO_BEST_FIT_CHARS) == 0;
    // A length of 0 is an error. -1 means the text ends at its terminator.
    if (wide_text == nullptr || wide_length == 0 || wide_length < -1 || output_size < 0 ||
        (output_size > 0 && output == nullptr))
        return fail(ERROR_INVALID_PARAMETER);
    // Default characters apply only to Windows-1252, so UTF-8 rejects them.
    if (!ansi && (default_char != nullptr || used_default_char != nullptr)) return fail(ERROR_INVALID_PARAMETER);

    std::size_t length = 0;
    if (wide_length == -1) {
        while (wide_text[length] != 0) ++length;
        ++length;  // the terminator is converted too
    } else {
        length = static_cast<std::size_t>(wide_length);
    }

    // An output size of 0 measures without writing, so output may be null.
    const bool measuring = output_size == 0;
    const std::size_t capacity = static_cast<std::size_t>(output_size);

    if (!ansi) {
        const std::string bytes = pal::utf16_to_utf8(std::wstring(wide_text, length));
        // The count must fit in the int return value.
        if (bytes.size() > 0x7FFFFFFFu) return fail(ERROR_INSUFFICIENT_BUFFER);
        if (!measuring) {
            // A UTF-8 result that does not fit fails before any byte is written.
            if (bytes.size() > capacity) return fail(ERROR_INSUFFICIENT_BUFFER);
            bytes.copy(output, bytes.size());
        }
        return static_cast<int>(bytes.size());
    }

    // Only the first byte of default_char is used.
    const char default_byte = default_char != nullptr ? default_char[0] : '?';
    bool used_default = false;
    std::size_t written = 0;

    const WCHAR* p = wide_text;
    const WCHAR* const end = wide_text + length;
    while (p != end) {
        unsigned char byte = 0;
        // The loop depends on decode_utf16 moving p past the units it reads, so that p reaches
        // end.
        const unsigned code_point = pal::decode_utf16(p, end);
        // An exact mapping is tried first, then best fit if allowed. U+20AC maps exactly to 0x80,
        // and a character with neither mapping gets the default byte.
        if (!to_windows_1252(code_point, byte) && !(best_fit && best_fit_windows_1252(code_point, byte))) {
            byte = static_cast<unsigned char>(default_byte);
            used_default = true;
        }
        if (!measuring) {
            // Bytes written before this failure stay in output.
            if (written == capacity) return fail(ERROR_INSUFFICIENT_BUFFER);
            output[written] = static_cast<char>(byte);
        }
        ++written;
        if (written > 0x7FFFFFFFu) return fail(ERROR_INSUFFICIENT_BUFFER);
    }

    // Reported only when the whole conversion succeeds.
    if (used_default_char != nullptr) *used_default_char = used_default ? TRUE : FALSE;
    return static_cast<int>(written);
}
