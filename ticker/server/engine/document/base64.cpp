#include "engine/document/base64.hpp"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Value of a base64 alphabet character, or -1 for any other byte.
int alphabet_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The decoded bytes of `output` up to the first NUL.
std::string up_to_nul(const char* output, int count) {
    const void* nul = std::memchr(output, 0, static_cast<std::size_t>(count));
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - output)
                                              : static_cast<std::size_t>(count);
    return std::string(output, length);
}

}  // namespace

bool base64_decode(const char* input, int length, char* output, int* size) {
    if (input == nullptr || size == nullptr) return false;
    bool overflow = output == nullptr;
    if (length <= 0) {
        *size = 0;
        return output != nullptr && length == 0;
    }
    const long long capacity = output != nullptr ? *size : 0;
    long long count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input);
    const unsigned char* const end = p + length;
    while (p != end) {
        if (*p == 0) break;
        unsigned long bits = 0;
        int collected = 0;
        while (collected < 4 && p != end) {
            const int value = alphabet_value(*p++);
            if (value < 0) continue;
            bits = (bits << 6) | static_cast<unsigned long>(value);
            ++collected;
        }
        const int bytes = collected * 6 / 8;
        if (bytes == 0) continue;
        // Align the collected bits so that the first byte is the most significant one.
        bits <<= 6 * (4 - collected);
        if (count + bytes > capacity) overflow = true;
        if (!overflow) {
            for (int k = 0; k < bytes; ++k) output[count + k] = static_cast<char>((bits >> (16 - 8 * k)) & 0xFF);
        }
        count += bytes;
    }
    *size = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    return !overflow;
}

std::string base64_decode_string(std::string const& text) {
    // Every input byte decodes to less than one output byte, so a text that fits an int has a
    // decoded size that fits one too.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::string();
    const int length = static_cast<int>(text.size());

    // Results below 64 KiB need no allocation besides the result string.
    char buffer[65535];
    int size = sizeof buffer;
    if (base64_decode(text.data(), length, buffer, &size)) return up_to_nul(buffer, size);

    // Larger results: a buffer of exactly the decoded size.
    std::vector<char> large(static_cast<std::size_t>(size) + 1);
    int capacity = size;
    if (!base64_decode(text.data(), length, large.data(), &capacity)) return std::string();
    return up_to_nul(large.data(), capacity);
}
