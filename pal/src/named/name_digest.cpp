/*
 * Hashes an object name with SHA-256 and spells the 32-byte digest as 64 lower-case hexadecimal
 * digits, two per byte, high nibble first.
 */
#include "named/name_digest.h"

#include <openssl/sha.h>

namespace pal {

std::string name_digest(std::string_view name) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof digest);
    for (unsigned char byte : digest) {
        // For example, the byte 0xA7 gives "a" from its high four bits, then "7" from its low
        // four.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

}  // namespace pal
