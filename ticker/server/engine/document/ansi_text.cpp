#include "engine/document/ansi_text.hpp"

#include <climits>
#include <cstring>
#include <vector>

#include "pal/windows.h"
#include "soul/os/utf8.hpp"

namespace {

// The characters of the ANSI code page's bytes 0x80..0x9F; the five bytes that code page leaves
// unused stand for the C1 control of the same value, as the conversion round-trips them.
const unsigned ansi_upper_code_points[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string up_to_nul(const char* text, std::size_t size) {
    const void* nul = std::memchr(text, 0, size);
    return std::string(text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size);
}

}  // namespace

std::string wide_to_ansi(std::wstring const& text) {
    if (text.empty() || text[0] == 0) return std::string();
    // Results below 64 KiB are converted in a fixed buffer; longer ones are measured first and
    // converted into a buffer of exactly their size, so no text is lost for its length.
    char buffer[65535];
    const int written = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
    if (written >= 1) return up_to_nul(buffer, static_cast<std::size_t>(written));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
    const int needed = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed < 1) return std::string();
    std::vector<char> large(static_cast<std::size_t>(needed));
    const int converted = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, large.data(), needed, nullptr, nullptr);
    if (converted < 1) return std::string();
    return up_to_nul(large.data(), static_cast<std::size_t>(converted));
}

std::string utf8_to_ansi(std::string const& text) {
    return wide_to_ansi(soul::utf8::to_wstring(text));
}

unsigned ansi_byte_code_point(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return ansi_upper_code_points[byte - 0x80];
    return byte;
}
