// Tests of the UTF-8, UTF-16 and Latin-1 conversion routines: exact encodings, validation,
// replacement of malformed input, and sizes that match what the converters write.
#include <boost/test/unit_test.hpp>

#include "pal/utf16.h"
#include "soul/os/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace utf8 = soul::utf8;

namespace {

// Builds a byte string from integer values, narrowing each to char so that 0x80 to 0xFF keep their
// bit patterns. Zeros are appended like any other value, so bytes({0x41, 0x00, 0x42}) holds three
// bytes with a NUL inside.
std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (int value : values) result.push_back(static_cast<char>(value));
    return result;
}

// Wide counterpart of bytes: each value becomes one wchar_t element. A zero is kept as an element,
// so these strings can also carry embedded NULs.
std::wstring units(std::initializer_list<unsigned> values) {
    std::wstring result;
    for (unsigned value : values) result.push_back(static_cast<wchar_t>(value));
    return result;
}

// Renders each byte as two uppercase hex digits and a space, so failed comparisons print readable
// bytes. The cast to unsigned char makes 0xE9 print as E9 rather than a sign-extended value. The
// buffer of 4 fits "XX " plus the terminator.
std::string hex(const std::string& text) {
    std::string result;
    char buffer[4];
    for (char c : text) {
        std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
        result += buffer;
    }
    return result;
}

// Converting through the unsigned form of wchar_t keeps a negative wchar_t from sign-extending.
// %04X pads to at least four digits, and the 12-char buffer fits up to eight digits, a space and
// the terminator for a 32-bit wchar_t.
std::string hex(const std::wstring& text) {
    std::string result;
    char buffer[12];
    for (wchar_t c : text) {
        std::snprintf(buffer, sizeof buffer, "%04X ",
                      static_cast<unsigned>(static_cast<std::make_unsigned_t<wchar_t>>(c)));
        result += buffer;
    }
    return result;
}

// Copies text into a heap buffer of exactly its size, so that AddressSanitizer sees any read or
// write past the end.
template <typename Char>
std::vector<Char> exact_range(const std::basic_string<Char>& text) {
    // No terminator is appended, so the vector's size equals the text's size and any read past the
    // end leaves the allocation.
    return std::vector<Char>(text.begin(), text.end());
}

// Copies text into a heap buffer of exactly its size plus the terminator.
template <typename Char>
std::vector<Char> exact_terminated(const std::basic_string<Char>& text) {
    // The size()+1 elements are value-initialised. The text is copied into the first size() slots
    // and the last slot is set to zero explicitly, so the terminator is exactly the final element.
    std::vector<Char> result(text.size() + 1);
    std::copy(text.begin(), text.end(), result.begin());
    result[text.size()] = 0;
    return result;
}

// Runs a conversion twice into buffers filled with different patterns; the prefix on which the
// two agree is what the conversion wrote.
template <typename Char, typename Convert>
std::size_t written_count(std::size_t capacity, Convert convert) {
    // Slots the conversion writes get the same value in both runs, while untouched slots keep 0x11
    // in one buffer and 0x22 in the other and so differ. Only the leading agreeing run is counted,
    // so this measures a contiguous written prefix, capped at capacity. Example: a converter
    // writing 3 elements into capacity 11 gives first[3]=0x11 against second[3]=0x22, so the
    // result is 3.
    std::vector<Char> first(capacity, static_cast<Char>(0x11));
    std::vector<Char> second(capacity, static_cast<Char>(0x22));
    convert(first.data());
    convert(second.data());
    std::size_t count = 0;
    while (count < capacity && first[count] == second[count]) ++count;
    return count;
}

// Independent encoder used as the expected value, so tests do not check the library against
// itself. For cp at or above 0x10000 it subtracts 0x10000 and splits the remaining 20 bits.
// Example: 0x1F600 gives 0xF600; 0xF600>>10 = 0x3D, so the high unit is D83D; 0xF600&0x3FF =
// 0x200, so the low unit is DE00. It does no range checking, so callers must pass only scalar
// values.
std::wstring to_utf16_reference(const std::vector<unsigned>& code_points) {
    std::wstring result;
    for (unsigned cp : code_points) {
        if (cp < 0x10000) {
            result.push_back(static_cast<wchar_t>(cp));
        } else {
            result.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            result.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return result;
}

// append_utf8 advances end past the bytes it writes, so the returned string is exactly the
// encoding. The 8-byte buffer covers the six-byte long forms used below.
std::string encode(unsigned code_point) {
    char buffer[8];
    char* end = buffer;
    utf8::append_utf8(end, code_point);
    return std::string(buffer, end);
}

// One row of the expected encodings for a single code point: its UTF-8 bytes and its UTF-16 units.
struct code_point_case {
    unsigned code_point;
    std::string utf8;
    std::wstring utf16;
};

// Built once on the first call, as a function-local static. The rows sit on each length boundary:
// 0x7F/0x80 (one to two bytes), 0x7FF/0x800 (two to three bytes), 0xFFFF/0x10000 (three to four
// bytes, and a single unit to a surrogate pair), and 0x10FFFF as the largest value.
const std::vector<code_point_case>& code_point_table() {
    static const std::vector<code_point_case> table = {
        {0x41, bytes({0x41}), units({0x41})},
        {0x7F, bytes({0x7F}), units({0x7F})},
        {0x80, bytes({0xC2, 0x80}), units({0x80})},
        {0xE9, bytes({0xC3, 0xA9}), units({0xE9})},
        {0x7FF, bytes({0xDF, 0xBF}), units({0x7FF})},
        {0x800, bytes({0xE0, 0xA0, 0x80}), units({0x800})},
        {0x20AC, bytes({0xE2, 0x82, 0xAC}), units({0x20AC})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF}), units({0xFFFF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80}), units({0xD800, 0xDC00})},
        {0x1F600, bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xD83D, 0xDE00})},
        {0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF}), units({0xDBFF, 0xDFFF})},
    };
    return table;
}

}  // namespace

BOOST_AUTO_TEST_SUITE(code_points)

BOOST_AUTO_TEST_CASE(each_code_point_encodes_decodes_and_counts_exactly) {
    // Every API is checked against the same row: single-character steps in both directions, size
    // and length counters in their NUL-terminated and range forms, validation, and the
    // whole-string helpers.
    for (const code_point_case& row : code_point_table()) {
        BOOST_TEST_CONTEXT("code point " << std::hex << row.code_point) {
            BOOST_TEST(hex(encode(row.code_point)) == hex(row.utf8));
            BOOST_TEST(utf8::encoded_size(row.code_point) == row.utf8.size());

            // next_code_point advances p. The following check confirms it consumed exactly the
            // row's bytes, no more and no fewer.
            const char* p = row.utf8.c_str();
            BOOST_TEST(utf8::next_code_point(p) == row.code_point);
            BOOST_TEST(p == row.utf8.c_str() + row.utf8.size());

            // Three slots hold a surrogate pair plus a spare. The conversion advances w, so
            // [wide_buffer, w) is exactly what was written.
            wchar_t wide_buffer[3] = {};
            wchar_t* w = wide_buffer;
            p = row.utf8.c_str();
            utf8::utf8_char_to_utf16(p, w);
            BOOST_TEST(hex(std::wstring(wide_buffer, w)) == hex(row.utf16));

            const wchar_t* q = row.utf16.c_str();
            BOOST_TEST(utf8::next_utf16_code_point(q) == row.code_point);
            BOOST_TEST(q == row.utf16.c_str() + row.utf16.size());

            // The 8 bytes are more than the four a valid code point needs. b is advanced past the
            // written bytes.
            char byte_buffer[8] = {};
            char* b = byte_buffer;
            q = row.utf16.c_str();
            utf8::utf16_char_to_utf8(q, b);
            BOOST_TEST(hex(std::string(byte_buffer, b)) == hex(row.utf8));

            const char* begin = row.utf8.data();
            const char* end = begin + row.utf8.size();
            // The size functions return the element count of the converted text without a
            // terminator. Both forms must agree, and the range form stops at end rather than at a
            // NUL.
            BOOST_TEST(utf8::utf16_size(row.utf8.c_str()) == row.utf16.size());
            BOOST_TEST(utf8::utf16_size(begin, end) == row.utf16.size());
            BOOST_TEST(utf8::utf8_size(row.utf16.c_str()) == row.utf8.size());
            BOOST_TEST(utf8::utf8_size(row.utf16.data(), row.utf16.data() + row.utf16.size()) == row.utf8.size());
            // length counts code points, so each row counts exactly one whatever its byte or unit
            // count.
            BOOST_TEST(utf8::length(row.utf8.c_str()) == 1u);
            BOOST_TEST(utf8::length(begin, end) == 1u);
            BOOST_TEST(utf8::utf16_length(row.utf16.c_str()) == 1u);
            BOOST_TEST(utf8::is_valid(begin, end));

            BOOST_TEST(hex(utf8::to_wstring(row.utf8)) == hex(row.utf16));
            BOOST_TEST(hex(utf8::from_wstring(row.utf16)) == hex(row.utf8));
        }
    }
}

// Concatenating every row gives 11 code points mixing all encoded lengths, so whole-string
// conversions cross each boundary.
BOOST_AUTO_TEST_CASE(whole_text_round_trips_and_terminator_handling) {
    std::string text;
    std::wstring wide;
    for (const code_point_case& row : code_point_table()) {
        text += row.utf8;
        wide += row.utf16;
    }
    BOOST_TEST(hex(utf8::to_wstring(text)) == hex(wide));
    BOOST_TEST(hex(utf8::from_wstring(wide)) == hex(text));
    BOOST_TEST(utf8::length(text.c_str()) == code_point_table().size());
    BOOST_TEST(utf8::utf16_length(wide.c_str()) == code_point_table().size());
    // Empty input must give empty output in both directions.
    BOOST_TEST(utf8::to_wstring(std::string()).empty());
    BOOST_TEST(utf8::from_wstring(std::wstring()).empty());

    // The one-pointer forms write the terminator, the range forms write nothing after the text.
    const wchar_t wide_sentinel = static_cast<wchar_t>(0x5A5A);
    // Two extra sentinel slots: the first must receive the terminator and the second proves
    // nothing is written beyond it.
    std::vector<wchar_t> wide_out(wide.size() + 2, wide_sentinel);
    utf8::to_utf16(text.c_str(), wide_out.data());
    BOOST_TEST(hex(std::wstring(wide_out.data(), wide.size())) == hex(wide));
    BOOST_TEST(wide_out[wide.size()] == L'\0');
    BOOST_TEST(wide_out[wide.size() + 1] == wide_sentinel);
    std::fill(wide_out.begin(), wide_out.end(), wide_sentinel);
    // After refilling with the sentinel, the range form must leave the slot after the text
    // untouched, so it writes no terminator.
    utf8::to_utf16(text.data(), text.data() + text.size(), wide_out.data());
    BOOST_TEST(wide_out[wide.size()] == wide_sentinel);

    // Same two-slot check for the UTF-16 to UTF-8 direction, using 'Z' as the sentinel.
    std::vector<char> byte_out(text.size() + 2, 'Z');
    utf8::from_utf16(wide.c_str(), byte_out.data());
    BOOST_TEST(hex(std::string(byte_out.data(), text.size())) == hex(text));
    BOOST_TEST(byte_out[text.size()] == '\0');
    BOOST_TEST(byte_out[text.size() + 1] == 'Z');
    std::fill(byte_out.begin(), byte_out.end(), 'Z');
    utf8::from_utf16(wide.data(), wide.data() + wide.size(), byte_out.data());
    BOOST_TEST(byte_out[text.size()] == 'Z');
}

// Values from 0x110000 up use the long lead bytes F4 90 and above, F8 to FB and FC to FD, with up
// to six bytes. They encode and decode back to the same number, yet they are invalid UTF-8 and
// become a single U+FFFD when converted to UTF-16.
BOOST_AUTO_TEST_CASE(early_long_forms_encode_but_have_no_utf16_form) {
    struct row {
        unsigned code_point;
        std::string utf8;
    };
    const std::vector<row> table = {
        {0x110000, bytes({0xF4, 0x90, 0x80, 0x80})},
        {0x200000, bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x3FFFFFF, bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x4000000, bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
    };
    for (const row& r : table) {
        BOOST_TEST_CONTEXT("code point " << std::hex << r.code_point) {
            BOOST_TEST(hex(encode(r.code_point)) == hex(r.utf8));
            BOOST_TEST(utf8::encoded_size(r.code_point) == r.utf8.size());
            const char* p = r.utf8.c_str();
            BOOST_TEST(utf8::next_code_point(p) == r.code_point);
            BOOST_TEST(p == r.utf8.c_str() + r.utf8.size());
            // Counts one unit because the whole long form is replaced by one U+FFFD, not one
            // replacement per byte.
            BOOST_TEST(utf8::utf16_size(r.utf8.c_str()) == 1u);
            BOOST_TEST(hex(utf8::to_wstring(r.utf8)) == hex(units({0xFFFD})));
            BOOST_TEST(!utf8::is_valid(r.utf8.data(), r.utf8.data() + r.utf8.size()));
        }
    }
    // Beyond 31 bits nothing can be encoded: U+FFFD stands in.
    BOOST_TEST(hex(encode(0x80000000u)) == hex(bytes({0xEF, 0xBF, 0xBD})));
    // Three is the length of the U+FFFD encoding, which matches the replacement written for values
    // above 31 bits.
    BOOST_TEST(utf8::encoded_size(0xFFFFFFFFu) == 3u);
}

// Runs only where wchar_t has at least 4 bytes; elsewhere the test returns with nothing checked.
// With such a wchar_t, an element holds a whole code point: 0x1F600 becomes four bytes, 0x110000
// is out of range and becomes EF BF BD, and the three elements count as three code points.
BOOST_AUTO_TEST_CASE(from_wstring_takes_whole_code_points_in_wide_elements) {
    if (sizeof(wchar_t) < 4) return;
    std::wstring wide;
    wide.push_back(static_cast<wchar_t>(0x1F600));
    wide.push_back(L'a');
    wide.push_back(static_cast<wchar_t>(0x110000));
    const std::string expected = bytes({0xF0, 0x9F, 0x98, 0x80, 'a', 0xEF, 0xBF, 0xBD});
    BOOST_TEST(hex(utf8::from_wstring(wide)) == hex(expected));
    BOOST_TEST(utf8::utf8_size(wide.c_str()) == expected.size());
    BOOST_TEST(utf8::utf16_length(wide.c_str()) == 3u);
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(validation)

BOOST_AUTO_TEST_CASE(is_valid_accepts_strict_utf8_only) {
    // One validation case: a label shown on failure, the input bytes and whether is_valid must
    // accept them.
    struct row {
        const char* name;
        std::string text;
        bool valid;
    };
    // Rejected cases cover overlong forms, surrogates, values above U+10FFFF, leads F5 and up,
    // sequences cut at the end, a bad continuation byte and an embedded NUL, which fails even in
    // the range form. Accepted cases sit just inside each boundary.
    const std::vector<row> table = {
        {"overlong two-byte NUL", bytes({0xC0, 0x80}), false},
        {"overlong C1", bytes({0xC1, 0xBF}), false},
        {"overlong three-byte", bytes({0xE0, 0x80, 0x80}), false},
        {"surrogate", bytes({0xED, 0xA0, 0x80}), false},
        {"beyond U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), false},
        {"overlong four-byte", bytes({0xF0, 0x8F, 0xBF, 0xBF}), false},
        {"lone continuation", bytes({0x80}), false},
        {"lead F5", bytes({0xF5, 0x80, 0x80, 0x80}), false},
        {"five-byte form", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
        {"two-byte cut at end", bytes({0x41, 0xC3}), false},
        {"three-byte cut at end", bytes({0xE2, 0x82}), false},
        {"four-byte cut at end", bytes({0xF0, 0x9F, 0x98}), false},
        {"bad continuation", bytes({0xE2, 0x41, 0x82}), false},
        {"NUL before the end", bytes({0x41, 0x00, 0x42}), false},
        {"largest code point", bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {"last before surrogates", bytes({0xED, 0x9F, 0xBF}), true},
        {"smallest three-byte", bytes({0xE0, 0xA0, 0x80}), true},
        {"smallest two-byte", bytes({0xC2, 0x80}), true},
        {"mixed text", bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}), true},
        {"empty", std::string(), true},
    };
    for (const row& r : table) {
        BOOST_TEST_CONTEXT(r.name) {
            // An exact-size copy, so a validator that reads one byte too far leaves the
            // allocation. For "empty" the range has length zero.
            std::vector<char> buffer = exact_range(r.text);
            const char* begin = buffer.data();
            BOOST_TEST(utf8::is_valid(begin, begin + buffer.size()) == r.valid);
        }
    }
    // A null range is treated as empty and therefore valid.
    BOOST_TEST(utf8::is_valid(nullptr, nullptr));
}

BOOST_AUTO_TEST_CASE(start_byte_checks) {
    // C0 and C1 could only encode values below 0x80, which one byte already covers, so they are
    // never valid two-byte leads.
    BOOST_TEST(!utf8::valid_two_byte_lead(0xC0));
    BOOST_TEST(!utf8::valid_two_byte_lead(0xC1));
    BOOST_TEST(utf8::valid_two_byte_lead(0xC2));
    BOOST_TEST(utf8::valid_two_byte_lead(0xDF));
    // Three-byte starts: after E0 the second byte must be at least A0, since lower would be
    // overlong below 0x800. After ED it must be at most 9F, since A0 to BF would encode surrogates
    // D800 to DFFF.
    BOOST_TEST(!utf8::valid_three_byte_start(0xE0, 0x9F));
    BOOST_TEST(utf8::valid_three_byte_start(0xE0, 0xA0));
    BOOST_TEST(utf8::valid_three_byte_start(0xED, 0x9F));
    BOOST_TEST(!utf8::valid_three_byte_start(0xED, 0xA0));
    BOOST_TEST(!utf8::valid_three_byte_start(0xED, 0xBF));
    BOOST_TEST(utf8::valid_three_byte_start(0xEE, 0x80));
    // Four-byte starts: after F0 the second byte must be at least 90, since lower would be
    // overlong below 0x10000. After F4 it must be at most 8F, to stay within 0x10FFFF. Leads F5 to
    // F7 are always rejected.
    BOOST_TEST(!utf8::valid_four_byte_start(0xF0, 0x8F));
    BOOST_TEST(utf8::valid_four_byte_start(0xF0, 0x90));
    BOOST_TEST(utf8::valid_four_byte_start(0xF2, 0x80));
    BOOST_TEST(utf8::valid_four_byte_start(0xF4, 0x8F));
    BOOST_TEST(!utf8::valid_four_byte_start(0xF4, 0x90));
    BOOST_TEST(!utf8::valid_four_byte_start(0xF5, 0x80));
    BOOST_TEST(!utf8::valid_four_byte_start(0xF7, 0x80));
}

BOOST_AUTO_TEST_CASE(check_sequence_reports_position_and_length) {
    // Bytes: 'A', a three-byte sequence E2 82 AC, then E2 82 followed by 'A', so the last sequence
    // is cut short by an ASCII byte.
    const std::string text = bytes({0x41, 0xE2, 0x82, 0xAC, 0xE2, 0x82, 0x41});
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = begin;

    // check_sequence returns the start and byte length of one sequence and advances p past it. For
    // 'A' that is (begin, 1), with p at begin+1.
    auto result = utf8::check_sequence(p, end);
    BOOST_TEST((result.first == begin));
    BOOST_TEST(result.second == 1u);
    BOOST_TEST((p == begin + 1));

    // The three-byte sequence starts at begin+1 and moves p to begin+4.
    result = utf8::check_sequence(p, end);
    BOOST_TEST((result.first == begin + 1));
    BOOST_TEST(result.second == 3u);
    BOOST_TEST((p == begin + 4));

    // E2 82 then 'A': invalid, p left after the last good continuation byte.
    BOOST_TEST(utf8::is_valid_sequence(p, end) == false);
    // Offset 6 is just past E2 82, so the 'A' at offset 6 is not consumed by the failed check.
    BOOST_TEST((p == begin + 6));

    // At end the result is (end, 0), and an empty remainder counts as a valid sequence.
    const char* at_end = end;
    result = utf8::check_sequence(at_end, end);
    BOOST_TEST((result.first == end));
    BOOST_TEST(result.second == 0u);
    BOOST_TEST(utf8::is_valid_sequence(at_end, end));

    // A null start pointer is treated the same as being at end.
    const char* null_text = nullptr;
    result = utf8::check_sequence(null_text, end);
    BOOST_TEST((result.first == end));
    BOOST_TEST(utf8::is_valid_sequence(null_text, end));

    // A NUL byte gives a null first member and length 0, even though the range continues past it.
    const std::string nul = bytes({0x00, 0x41});
    const char* q = nul.data();
    result = utf8::check_sequence(q, nul.data() + nul.size());
    BOOST_TEST((result.first == nullptr));
    BOOST_TEST(result.second == 0u);
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(latin1)

BOOST_AUTO_TEST_CASE(to_latin1_replaces_what_latin1_cannot_hold) {
    // The NUL-terminated form writes a terminator, which std::string(out) relies on. The euro sign
    // decodes above 0xFF and becomes the replacement byte, while C3 A9 decodes to 0xE9 and fits in
    // one byte.
    char out[16];
    utf8::to_latin1(bytes({0xE2, 0x82, 0xAC}).c_str(), out, '?');
    BOOST_TEST(std::string(out) == "?");
    utf8::to_latin1(bytes({0xC3, 0xA9}).c_str(), out, '?');
    BOOST_TEST(hex(std::string(out)) == hex(bytes({0xE9})));
    // Five code points: 'a', U+00E9, the euro sign, U+00FF and 'b'. Only the euro sign exceeds
    // 0xFF, so only it becomes '#'.
    const std::string mixed = bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xC3, 0xBF, 'b'});
    BOOST_TEST(utf8::length(mixed.c_str()) == 5u);
    utf8::to_latin1(mixed.c_str(), out, '#');
    BOOST_TEST(hex(std::string(out)) == hex(bytes({'a', 0xE9, '#', 0xFF, 'b'})));
}

BOOST_AUTO_TEST_CASE(from_latin1_and_its_size) {
    // Bytes below 0x80 stay one byte and bytes from 0x80 up become two. Example: 'a'(1) + E9(2) +
    // 7F(1) + 80(2) + FF(2) = 8 bytes, the size of expected.
    const std::string latin1 = bytes({'a', 0xE9, 0x7F, 0x80, 0xFF});
    const std::string expected = bytes({'a', 0xC3, 0xA9, 0x7F, 0xC2, 0x80, 0xC3, 0xBF});
    BOOST_TEST(utf8::utf8_size_latin1(latin1.c_str()) == expected.size());
    BOOST_TEST(utf8::utf8_size_latin1(latin1.data(), latin1.data() + latin1.size()) == expected.size());
    BOOST_TEST(utf8::encoded_size_latin1(0x7F) == 1u);
    BOOST_TEST(utf8::encoded_size_latin1(0x80) == 2u);

    char out[16];
    // The NUL-terminated form writes a terminator, so std::string(out) stops after the 8 bytes.
    utf8::from_latin1(latin1.c_str(), out);
    BOOST_TEST(hex(std::string(out)) == hex(expected));
    // Refilling with 'Z' shows that the range form writes no terminator: out[8] stays 'Z'.
    std::fill(std::begin(out), std::end(out), 'Z');
    utf8::from_latin1(latin1.data(), latin1.data() + latin1.size(), out);
    BOOST_TEST(hex(std::string(out, expected.size())) == hex(expected));
    BOOST_TEST(out[expected.size()] == 'Z');
}

BOOST_AUTO_TEST_CASE(fill_forms_stop_at_the_output_end_and_at_the_terminator) {
    // Text: 'a', U+00E9, the euro sign, then 'b'. It takes four Latin-1 bytes plus a terminator.
    const std::string text = bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 'b'});

    // Output shorter than the text: exactly the output range is written.
    char latin1[6] = {'Z', 'Z', 'Z', 'Z', 'Z', 'Z'};
    // Room for 3: 'a', E9 and '?' are written. The output end is reached before 'b', so no
    // terminator is written and slots 3 to 5 keep 'Z'.
    utf8::to_latin1(text.c_str(), latin1, latin1 + 3, '?');
    BOOST_TEST(hex(std::string(latin1, 6)) == hex(bytes({'a', 0xE9, '?', 'Z', 'Z', 'Z'})));
    // Output longer than the text: the terminator is written and nothing after it.
    utf8::to_latin1(text.c_str(), latin1, latin1 + 6, '?');
    BOOST_TEST(hex(std::string(latin1, 6)) == hex(bytes({'a', 0xE9, '?', 'b', 0, 'Z'})));

    // Text: 'a', U+1F600 (a surrogate pair in UTF-16), then 'b'. It needs 4 units plus a
    // terminator.
    const std::string emoji = bytes({'a', 0xF0, 0x9F, 0x98, 0x80, 'b'});
    const wchar_t z = L'Z';
    std::vector<wchar_t> wide(6, z);
    // Three slots take 'a' and the whole pair exactly, leaving no room for 'b' or a terminator.
    utf8::to_utf16_fill(emoji.c_str(), wide.data(), wide.data() + 3);
    BOOST_TEST(hex(std::wstring(wide.data(), 6)) == hex(units({'a', 0xD83D, 0xDE00, z, z, z})));
    // A pair that does not fit is not started.
    std::fill(wide.begin(), wide.end(), z);
    // With two slots, 'a' uses slot 0 and one slot remains, which is too small for the pair.
    // Writing stops there instead of emitting half a pair.
    utf8::to_utf16_fill(emoji.c_str(), wide.data(), wide.data() + 2);
    BOOST_TEST(hex(std::wstring(wide.data(), 6)) == hex(units({'a', z, z, z, z, z})));
    std::fill(wide.begin(), wide.end(), z);
    // Six slots: 'a', the pair, 'b' and the terminator use five, so slot 5 keeps its 'Z'.
    utf8::to_utf16_fill(emoji.c_str(), wide.data(), wide.data() + 6);
    BOOST_TEST(hex(std::wstring(wide.data(), 6)) == hex(units({'a', 0xD83D, 0xDE00, 'b', 0, z})));
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(counting)

BOOST_AUTO_TEST_CASE(sequence_length_differs_from_lead_sequence_length_on_continuation_bytes) {
    // The two functions agree on ASCII and lead bytes but not on continuation bytes.
    // sequence_length gives 1 for them, while lead_sequence_length gives the values pinned here (2
    // for 0x80, 7 for 0xBF). They take unsigned char and char respectively, hence the two casts.
    struct row {
        unsigned lead;
        std::size_t sequence_length;
        std::size_t lead_sequence_length;
    };
    const std::vector<row> table = {
        {0x41, 1, 1}, {0x80, 1, 2}, {0xBF, 1, 7}, {0xC3, 2, 2}, {0xE2, 3, 3}, {0xF0, 4, 4}, {0xFC, 6, 6},
    };
    for (const row& r : table) {
        BOOST_TEST_CONTEXT("lead " << std::hex << r.lead) {
            BOOST_TEST(utf8::sequence_length(static_cast<unsigned char>(r.lead)) == r.sequence_length);
            BOOST_TEST(utf8::lead_sequence_length(static_cast<char>(r.lead)) == r.lead_sequence_length);
        }
    }
    // One byte means a value up to 0x7F; 0x80 already starts the multi-byte range.
    BOOST_TEST(utf8::is_single_byte('\x7F'));
    BOOST_TEST(!utf8::is_single_byte('\x80'));
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(malformed_input)

BOOST_AUTO_TEST_CASE(malformed_utf8_becomes_one_replacement_per_bad_part) {
    // Per case: input bytes, the expected UTF-16 and the expected Latin-1 with '?' as the
    // replacement. Each decoded character or replacement yields one Latin-1 byte, so latin1.size()
    // also serves as the expected code point count.
    struct row {
        const char* name;
        std::string text;
        std::wstring utf16;
        std::string latin1;
    };
    const unsigned r = 0xFFFD;
    // A truncated sequence collapses into one replacement together with the continuation bytes it
    // had already taken (E2 82 gives one U+FFFD). Each stray continuation byte, and each FE or FF,
    // gives its own. A lead cut by another lead loses only itself, and the second lead then starts
    // a fresh sequence.
    const std::vector<row> table = {
        {"two-byte cut", bytes({'A', 0xC3}), units({'A', r}), "A?"},
        {"three-byte cut", bytes({0xE2, 0x82}), units({r}), "?"},
        {"four-byte cut", bytes({'A', 0xF0, 0x9F, 0x98}), units({'A', r}), "A?"},
        {"six-byte cut", bytes({0xFC, 0x84, 0x80}), units({r}), "?"},
        {"lead then ASCII", bytes({0xE2, 0x82, 'A'}), units({r, 'A'}), "?A"},
        {"lead then lead", bytes({0xC3, 0xC3, 0xA9}), units({r, 0xE9}), "?\xE9"},
        {"stray continuation", bytes({0x80}), units({r}), "?"},
        {"stray continuations", bytes({0x80, 0xBF, 'b'}), units({r, r, 'b'}), "??b"},
        {"continuation after a sequence", bytes({0xC3, 0xA9, 0xA9}), units({0xE9, r}), "\xE9?"},
        {"lead FE", bytes({0xFE, 0x80}), units({r, r}), "??"},
        {"lead FF", bytes({'x', 0xFF}), units({'x', r}), "x?"},
        {"beyond U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), units({r}), "?"},
        {"five-byte form", bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 'z'}), units({r, 'z'}), "?z"},
    };
    for (const row& c : table) {
        BOOST_TEST_CONTEXT(c.name) {
            // Range form, in a buffer of exactly the text's size.
            std::vector<char> range = exact_range(c.text);
            const char* begin = range.data();
            const char* end = begin + range.size();
            // length counts malformed parts as one character each, matching the one '?' per part
            // in the Latin-1 column.
            BOOST_TEST(utf8::length(begin, end) == c.latin1.size());
            BOOST_TEST(utf8::utf16_size(begin, end) == c.utf16.size());
            // The output is sized to exactly the expected units, so writing even one element more
            // leaves the allocation.
            std::vector<wchar_t> wide(c.utf16.size());
            utf8::to_utf16(begin, end, wide.data());
            BOOST_TEST(hex(std::wstring(wide.begin(), wide.end())) == hex(c.utf16));
            BOOST_TEST(hex(utf8::to_wstring(c.text)) == hex(c.utf16));

            // NUL-terminated forms: the terminator right after the text.
            std::vector<char> terminated = exact_terminated(c.text);
            const char* s = terminated.data();
            BOOST_TEST(utf8::length(s) == c.latin1.size());
            BOOST_TEST(utf8::utf16_size(s) == c.utf16.size());
            // One extra slot for the terminator that the NUL-terminated form writes.
            std::vector<wchar_t> wide_terminated(c.utf16.size() + 1);
            utf8::to_utf16(s, wide_terminated.data());
            BOOST_TEST(hex(std::wstring(wide_terminated.data())) == hex(c.utf16));
            // Latin-1 output plus its terminator. Replacements use the '?' passed here, matching
            // the table.
            std::vector<char> latin1(c.latin1.size() + 1);
            utf8::to_latin1(s, latin1.data(), '?');
            BOOST_TEST(hex(std::string(latin1.data())) == hex(c.latin1));
        }
    }
}

BOOST_AUTO_TEST_CASE(nul_inside_a_range_is_a_character_and_ends_no_sequence_early) {
    // E2 starts a three-byte sequence, but the NUL cuts it. That gives U+FFFD, then the NUL as a
    // character of its own, then 'A'.
    const std::string text = bytes({0xE2, 0x00, 'A'});
    std::vector<char> range = exact_range(text);
    BOOST_TEST(hex(utf8::to_wstring(text)) == hex(units({0xFFFD, 0, 'A'})));
    // The range form counts all three.
    BOOST_TEST(utf8::length(range.data(), range.data() + range.size()) == 3u);
    // The NUL-terminated form stops there.
    BOOST_TEST(utf8::length(range.data()) == 1u);
    // next_code_point consumes only the E2 and stops at the NUL, returning the replacement, so p
    // sits on the NUL at offset 1.
    const char* p = range.data();
    BOOST_TEST(utf8::next_code_point(p) == 0xFFFDu);
    BOOST_TEST((p == range.data() + 1));
}

BOOST_AUTO_TEST_CASE(lone_and_reversed_surrogates_become_replacements) {
    // Per case: UTF-16 input, expected UTF-8, and the expected code point count with each
    // replacement counting one.
    struct row {
        const char* name;
        std::wstring utf16;
        std::string utf8;
        std::size_t code_points;
    };
    // The UTF-8 encoding of U+FFFD, three bytes per replaced unit.
    const std::string r = bytes({0xEF, 0xBF, 0xBD});
    const std::string emoji = bytes({0xF0, 0x9F, 0x98, 0x80});
    // Only a high surrogate immediately followed by a low one forms a pair. In "high, high, low"
    // the first high has another high after it and is replaced, and the second high pairs with the
    // low to give the emoji.
    const std::vector<row> table = {
        {"lone high", units({0xD800}), r, 1},
        {"lone low", units({0xDC00}), r, 1},
        {"low before high", units({0xDE00, 0xD83D}), r + r, 2},
        {"high then ASCII", units({0xD83D, 'A'}), r + "A", 2},
        {"high at the end", units({'A', 0xDBFF}), "A" + r, 2},
        {"high, high, low", units({0xD83D, 0xD83D, 0xDE00}), r + emoji, 2},
        {"pair", units({0xD83D, 0xDE00}), emoji, 1},
    };
    for (const row& c : table) {
        BOOST_TEST_CONTEXT(c.name) {
            std::vector<wchar_t> range = exact_range(c.utf16);
            const wchar_t* begin = range.data();
            const wchar_t* end = begin + range.size();
            BOOST_TEST(utf8::utf8_size(begin, end) == c.utf8.size());
            // Sized exactly to the expected bytes, so any extra write leaves the allocation.
            std::vector<char> out(c.utf8.size());
            utf8::from_utf16(begin, end, out.data());
            BOOST_TEST(hex(std::string(out.begin(), out.end())) == hex(c.utf8));
            BOOST_TEST(hex(utf8::from_wstring(c.utf16)) == hex(c.utf8));
            // The platform layer's paths and names read UTF-16 alike: one decoder serves both.
            BOOST_TEST(hex(pal::utf16_to_utf8(c.utf16)) == hex(c.utf8));

            std::vector<wchar_t> terminated = exact_terminated(c.utf16);
            const wchar_t* s = terminated.data();
            BOOST_TEST(utf8::utf8_size(s) == c.utf8.size());
            // Each replaced unit and each valid pair counts as one code point.
            BOOST_TEST(utf8::utf16_length(s) == c.code_points);
            std::vector<char> out_terminated(c.utf8.size() + 1);
            utf8::from_utf16(s, out_terminated.data());
            BOOST_TEST(hex(std::string(out_terminated.data())) == hex(c.utf8));
        }
    }
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(robustness)

namespace {

// Random length from 0 to 40. Of the ten kinds: three give ASCII (zero included), two a
// continuation byte, two a byte in C0 to FF, two the encoding of any value up to 0x10FFFF
// (surrogate values included), and one any byte. This makes cut, stray and overlong sequences
// common.
std::string random_bytes(std::mt19937& random) {
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> kind(0, 9);
    std::string text;
    for (int n = length(random); n > 0; --n) {
        switch (kind(random)) {
        case 0:
        case 1:
        case 2: text.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 0x7F)(random))); break;
        case 3:
        case 4: text.push_back(static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xBF)(random))); break;
        case 5:
        case 6: text.push_back(static_cast<char>(std::uniform_int_distribution<int>(0xC0, 0xFF)(random))); break;
        case 7:
        case 8: text += encode(std::uniform_int_distribution<unsigned>(0, 0x10FFFF)(random)); break;
        default: text.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 0xFF)(random))); break;
        }
    }
    return text;
}

// Of the four kinds, one gives ASCII, one a high surrogate, one a low surrogate and one any unit.
// Half of the units are therefore surrogates, often unpaired or reversed. Zero is never drawn, so
// the NUL-terminated forms see the whole text.
std::wstring random_units(std::mt19937& random) {
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> kind(0, 3);
    std::wstring text;
    for (int n = length(random); n > 0; --n) {
        unsigned unit = 0;
        switch (kind(random)) {
        case 0: unit = std::uniform_int_distribution<unsigned>(1, 0x7F)(random); break;
        case 1: unit = std::uniform_int_distribution<unsigned>(0xD800, 0xDBFF)(random); break;
        case 2: unit = std::uniform_int_distribution<unsigned>(0xDC00, 0xDFFF)(random); break;
        default: unit = std::uniform_int_distribution<unsigned>(1, 0xFFFF)(random); break;
        }
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

}  // namespace

BOOST_AUTO_TEST_CASE(random_utf8_converts_exactly_the_counted_size) {
    // A fixed seed makes every failing round reproducible from the printed bytes.
    std::mt19937 random(20240517);
    for (int round = 0; round < 4000; ++round) {
        const std::string data = random_bytes(random);
        BOOST_TEST_CONTEXT("bytes " << hex(data)) {
            // Range forms over a buffer of exactly the data's size.
            const std::vector<char> range = exact_range(data);
            const char* begin = range.data();
            const char* end = begin + range.size();
            // The count from utf16_size must equal what to_utf16 writes. The exact-size buffer
            // catches writing more, and written_count with 8 spare slots catches writing a
            // different amount.
            const std::size_t units_needed = utf8::utf16_size(begin, end);
            std::vector<wchar_t> wide(units_needed);
            utf8::to_utf16(begin, end, wide.data());
            BOOST_TEST(written_count<wchar_t>(units_needed + 8,
                                              [&](wchar_t* out) { utf8::to_utf16(begin, end, out); }) == units_needed);
            const std::wstring converted(wide.begin(), wide.end());
            BOOST_TEST(hex(utf8::to_wstring(data)) == hex(converted));

            // Each input byte is read as one Latin-1 character, whatever its value. Decoding the
            // resulting UTF-8 must therefore give exactly data.size() code points.
            const std::size_t latin1_bytes = utf8::utf8_size_latin1(begin, end);
            std::vector<char> from_latin1(latin1_bytes);
            utf8::from_latin1(begin, end, from_latin1.data());
            BOOST_TEST(utf8::length(from_latin1.data(), from_latin1.data() + from_latin1.size()) == data.size());

            // NUL-terminated forms: the same bytes without NULs, the terminator as the last element.
            std::string text = data;
            // NULs become 'x' so the terminated form reads the whole text. Both NUL and 'x' are
            // single ASCII bytes, so the counts of both forms stay comparable.
            for (char& c : text)
                if (c == 0) c = 'x';
            const std::vector<char> terminated = exact_terminated(text);
            const char* s = terminated.data();
            const std::size_t units_terminated = utf8::utf16_size(s);
            BOOST_TEST(units_terminated == utf8::utf16_size(text.data(), text.data() + text.size()));
            std::vector<wchar_t> wide_terminated(units_terminated + 1);
            utf8::to_utf16(s, wide_terminated.data());
            BOOST_TEST(wide_terminated[units_terminated] == L'\0');
            BOOST_TEST(hex(std::wstring(wide_terminated.data(), units_terminated)) == hex(utf8::to_wstring(text)));

            // Exactly units_terminated slots: the fill form writes the whole text with no room
            // left for a terminator.
            std::vector<wchar_t> filled(units_terminated);
            utf8::to_utf16_fill(s, filled.data(), filled.data() + filled.size());
            BOOST_TEST(hex(std::wstring(filled.begin(), filled.end())) == hex(utf8::to_wstring(text)));
            // With 8 spare slots, the fill form writes the text and then the terminator, and
            // nothing more.
            BOOST_TEST(written_count<wchar_t>(units_terminated + 8, [&](wchar_t* out) {
                           utf8::to_utf16_fill(s, out, out + units_terminated + 8);
                       }) == units_terminated + 1);
            // A half-size output may end inside a surrogate pair. That pair is not started, so the
            // written count is half or one less.
            const std::size_t half = units_terminated / 2;
            const std::size_t half_written = written_count<wchar_t>(
                units_terminated + 8, [&](wchar_t* out) { utf8::to_utf16_fill(s, out, out + half); });
            BOOST_TEST((half_written == half || half_written + 1 == half));

            // Converting one character per call until the NUL must fill the counted buffer exactly
            // and match the whole-string result.
            std::vector<wchar_t> stepped(units_terminated);
            const char* p = s;
            wchar_t* w = stepped.data();
            while (*p) utf8::utf8_char_to_utf16(p, w);
            BOOST_TEST((w == stepped.data() + stepped.size()));
            BOOST_TEST(hex(std::wstring(stepped.begin(), stepped.end())) == hex(utf8::to_wstring(text)));

            const std::size_t characters = utf8::length(s);
            BOOST_TEST(characters == utf8::length(text.data(), text.data() + text.size()));
            std::size_t steps = 0;
            // Each call consumes one code point or one malformed part, so the number of steps must
            // equal length.
            for (p = s; *p; ++steps) utf8::next_code_point(p);
            BOOST_TEST(steps == characters);
            // One slot per character plus the terminator that the NUL-terminated form writes.
            std::vector<char> latin1(characters + 1);
            utf8::to_latin1(s, latin1.data(), '?');
            BOOST_TEST(latin1[characters] == '\0');
            // The fill form with exactly `characters` slots must write the same bytes and stop
            // without a terminator.
            std::vector<char> latin1_filled(characters);
            utf8::to_latin1(s, latin1_filled.data(), latin1_filled.data() + latin1_filled.size(), '?');
            BOOST_TEST(hex(std::string(latin1_filled.begin(), latin1_filled.end())) ==
                       hex(std::string(latin1.data(), characters)));
            // With slack, the NUL-terminated form writes every character plus one terminator.
            BOOST_TEST(written_count<char>(characters + 8, [&](char* out) { utf8::to_latin1(s, out, '?'); }) ==
                       characters + 1);

            // Equal to the range count over data because the NUL-to-'x' swap keeps each of those
            // bytes at one byte of UTF-8.
            BOOST_TEST(utf8::utf8_size_latin1(s) == latin1_bytes);
            std::vector<char> from_latin1_terminated(latin1_bytes + 1);
            utf8::from_latin1(s, from_latin1_terminated.data());
            BOOST_TEST(from_latin1_terminated[latin1_bytes] == '\0');

            // The validator never reads past the range either.
            const bool valid = utf8::is_valid(begin, end);
            // Only strict UTF-8 survives UTF-16 and back unchanged; malformed input would come
            // back with replacements.
            if (valid) BOOST_TEST(hex(utf8::from_wstring(converted)) == hex(data));
        }
    }
}

BOOST_AUTO_TEST_CASE(random_utf16_converts_exactly_the_counted_size) {
    // Fixed seed, so a failure can be replayed from the printed units.
    std::mt19937 random(7310);
    for (int round = 0; round < 4000; ++round) {
        const std::wstring data = random_units(random);
        BOOST_TEST_CONTEXT("units " << hex(data)) {
            const std::vector<wchar_t> range = exact_range(data);
            const wchar_t* begin = range.data();
            const wchar_t* end = begin + range.size();
            // from_utf16 must write exactly the counted bytes: the exact buffer catches excess and
            // written_count catches any other count.
            const std::size_t bytes_needed = utf8::utf8_size(begin, end);
            std::vector<char> out(bytes_needed);
            utf8::from_utf16(begin, end, out.data());
            BOOST_TEST(written_count<char>(bytes_needed + 8, [&](char* o) { utf8::from_utf16(begin, end, o); }) ==
                       bytes_needed);
            const std::string converted(out.begin(), out.end());
            BOOST_TEST(hex(utf8::from_wstring(data)) == hex(converted));
            // Lone surrogates are replaced, so the output is always strict UTF-8 and survives a
            // round trip unchanged.
            BOOST_TEST(utf8::is_valid(converted.data(), converted.data() + converted.size()));
            BOOST_TEST(hex(utf8::from_wstring(utf8::to_wstring(converted))) == hex(converted));

            const std::vector<wchar_t> terminated = exact_terminated(data);
            const wchar_t* s = terminated.data();
            // With no zero units in data, the terminated and range forms read the same units and
            // must count the same bytes.
            BOOST_TEST(utf8::utf8_size(s) == bytes_needed);
            std::vector<char> out_terminated(bytes_needed + 1);
            utf8::from_utf16(s, out_terminated.data());
            BOOST_TEST(hex(std::string(out_terminated.data(), bytes_needed)) == hex(converted));
            BOOST_TEST(out_terminated[bytes_needed] == '\0');

            std::vector<char> stepped(bytes_needed);
            const wchar_t* p = s;
            char* o = stepped.data();
            std::size_t steps = 0;
            // Each call consumes one scalar or one unpaired surrogate. The step count must
            // therefore match utf16_length and the number of code points decoded from the output.
            for (; *p; ++steps) utf8::utf16_char_to_utf8(p, o);
            BOOST_TEST((o == stepped.data() + stepped.size()));
            BOOST_TEST(hex(std::string(stepped.begin(), stepped.end())) == hex(converted));
            BOOST_TEST(utf8::utf16_length(s) == steps);
            BOOST_TEST(utf8::length(converted.data(), converted.data() + converted.size()) == steps);
        }
    }
}

BOOST_AUTO_TEST_CASE(random_valid_text_converts_as_the_plain_encoding) {
    // Code points come from four equally weighted bands (one, two, three and four UTF-8 bytes),
    // starting at 1 so that no NUL cuts the c_str forms short.
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> length(0, 30);
    std::uniform_int_distribution<int> plane(0, 3);
    for (int round = 0; round < 1000; ++round) {
        std::vector<unsigned> code_points;
        for (int n = length(random); n > 0; --n) {
            unsigned cp = 0;
            switch (plane(random)) {
            case 0: cp = std::uniform_int_distribution<unsigned>(1, 0x7F)(random); break;
            case 1: cp = std::uniform_int_distribution<unsigned>(0x80, 0x7FF)(random); break;
            case 2: cp = std::uniform_int_distribution<unsigned>(0x800, 0xFFFF)(random); break;
            default: cp = std::uniform_int_distribution<unsigned>(0x10000, 0x10FFFF)(random); break;
            }
            // Surrogate values are moved to 0xE000 so that every code point is a scalar with a
            // strict encoding in both forms.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xE000;
            code_points.push_back(cp);
        }
        std::string text;
        for (unsigned cp : code_points) text += encode(cp);
        // Expected UTF-16 comes from the reference encoder, not from the library under test.
        const std::wstring expected = to_utf16_reference(code_points);
        BOOST_TEST_CONTEXT("bytes " << hex(text)) {
            BOOST_TEST(utf8::is_valid(text.data(), text.data() + text.size()));
            BOOST_TEST(hex(utf8::to_wstring(text)) == hex(expected));
            BOOST_TEST(hex(utf8::from_wstring(expected)) == hex(text));
            BOOST_TEST(utf8::length(text.c_str()) == code_points.size());
            BOOST_TEST(utf8::utf16_length(expected.c_str()) == code_points.size());
            std::size_t index = 0;
            // The index bound stops the loop after the expected count, even if the decoder
            // consumes too few bytes per step.
            for (const char* p = text.c_str(); *p && index < code_points.size(); ++index)
                BOOST_TEST(utf8::next_code_point(p) == code_points[index]);
        }
    }
}

BOOST_AUTO_TEST_SUITE_END()
