/*
 * Converts between BSTRs and std::string in two encodings: one byte per unit (ISO 8859-1), or
 * UTF-8 through soul::utf8. The choice rests on a leading U+FEFF mark or on whether any unit
 * exceeds 255. The helpers in the unnamed namespace do the unit-level work. bstr_to_text and
 * bstr_to_xml both fall back to bstr_to_narrow, and full_text_to_bstr validates its input before
 * converting.
 */
#include "com/bstr_text.hpp"

#include "soul/os/utf8.hpp"

namespace {

std::string utf8_of(const OLECHAR* begin, const OLECHAR* end) {
    return soul::utf8::from_wstring(std::wstring(begin, end));
}

// Two bytes per unit, high byte first: U+FEFF becomes 0xFE 0xFF and 'A' becomes 0x00 0x41.
std::string utf16_big_endian(BSTR text) {
    std::string bytes;
    const UINT length = SysStringLen(text);
    bytes.reserve(2 * static_cast<std::size_t>(length));
    for (UINT i = 0; i < length; ++i) {
        const auto unit = static_cast<std::uint32_t>(text[i]);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

bool all_below_256(const OLECHAR* begin, const OLECHAR* end) {
    for (const OLECHAR* p = begin; p != end; ++p)
        if (static_cast<std::uint32_t>(*p) > 0xFF) return false;
    return true;
}

std::string bytes_of(const OLECHAR* begin, const OLECHAR* end) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(end - begin));
    for (const OLECHAR* p = begin; p != end; ++p) bytes += static_cast<char>(static_cast<std::uint32_t>(*p) & 0xFF);
    return bytes;
}

BSTR widened(std::string const& text, std::size_t length) {
    // With a null source, SysAllocStringLen allocates length units plus a terminating NUL and
    // leaves them unset. The loop fills each unit, or fills none when the allocation failed and
    // null is returned.
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    for (std::size_t i = 0; result != nullptr && i < length; ++i)
        result[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
    return result;
}

// Valid UTF-8 apart from NUL bytes, which the conversion keeps.
bool is_valid_utf8_with_nuls(std::string const& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const char* nul = p;
        while (nul != end && *nul != '\0') ++nul;
        if (!soul::utf8::is_valid(p, nul)) return false;
        // Each segment between NULs is validated on its own: "ab\0c" checks "ab" and then "c". A
        // trailing NUL sets p to end, so no empty segment follows.
        p = nul == end ? end : nul + 1;
    }
    return true;
}

}  // namespace

std::string bstr_to_narrow(BSTR text) {
    const UINT length = SysStringLen(text);
    const OLECHAR* end = text;
    while (end != text + length && *end != 0) ++end;
    // Example: units 0x41 0xE9 give the bytes 0x41 0xE9, which are not UTF-8. A unit such as
    // 0x20AC instead sends the full length, past any NUL, to the UTF-8 conversion.
    if (all_below_256(text, end)) return bytes_of(text, end);
    return utf8_of(text, text + length);
}

std::string bstr_to_text(BSTR text) {
    const UINT length = SysStringLen(text);
    if (length == 0) return std::string();
    if (text[0] == 0xFEFF) return utf8_of(text + 1, text + length);
    return bstr_to_narrow(text);
}

std::string bstr_to_xml(BSTR text) {
    const UINT length = SysStringLen(text);
    if (length == 0) return std::string();
    if (text[0] == 0xFEFF) return utf16_big_endian(text);
    // length > 3 demands at least one unit after the mark, so a BSTR holding only the three mark
    // units goes to bstr_to_narrow.
    if (length > 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
        if (all_below_256(text, text + length)) return bytes_of(text, text + length);
        return utf16_big_endian(text);
    }
    return bstr_to_narrow(text);
}

namespace to {

std::string string(BSTR text) {
    if (text == nullptr) return std::string();
    const OLECHAR* end = text;
    while (*end != 0) ++end;
    return utf8_of(text, end);
}

}  // namespace to

BSTR text_to_bstr(std::string const& text) {
    const std::size_t nul = text.find('\0');
    return widened(text, nul == std::string::npos ? text.size() : nul);
}

BSTR full_text_to_bstr(std::string const& text) {
    // Text from the engine may hold single bytes that arrived as ISO 8859-1; they never reach
    // the converter, which expects valid input.
    if (!is_valid_utf8_with_nuls(text)) return widened(text, text.size());
    const std::wstring wide = soul::utf8::to_wstring(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}
