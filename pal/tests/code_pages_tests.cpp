/*
 * Tests WideCharToMultiByte for the ANSI code page, asked for both as CP_ACP and by number 1252,
 * and for UTF-8. It covers table-driven conversions, best fit with and without
 * WC_NO_BEST_FIT_CHARS, input length -1, a caller's default character, short buffers and refused
 * arguments. check_conversion runs each case twice: first it asks only for the needed size with a
 * null buffer, then it converts into a buffer. Both runs must agree on the byte count and, for the
 * ANSI page, the used-default flag.
 */
#include <boost/test/unit_test.hpp>

#include <initializer_list>
#include <string>
#include <vector>

#include "pal/windows.h"

namespace {

// Builds the input one code unit at a time, so cases can hold lone surrogates and embedded zeros,
// whose length comes from the list rather than a terminator.
std::wstring units(std::initializer_list<unsigned> values) {
    std::wstring text;
    for (unsigned value : values) text.push_back(static_cast<wchar_t>(value));
    return text;
}

struct conversion_case {
    const char* name;
    UINT code_page;
    std::wstring input;  // converted with its explicit length
    std::string expected;
    bool used_default;  // only looked at for the ANSI code page
};

std::vector<conversion_case> conversion_cases() {
    return {
        {"ascii stays", CP_ACP, units({'a', 'B', '0', ' ', '~'}), "aB0 ~", false},
        {"latin-1 range is identity", CP_ACP, units({0xE9, 0xA0, 0xFF, 0xC4}), "\xE9\xA0\xFF\xC4", false},
        {"euro sign", CP_ACP, units({0x20AC}), "\x80", false},
        {"typographic quotes and dashes", CP_ACP, units({0x201C, 0x201D, 0x2013, 0x2014, 0x2026}),
         "\x93\x94\x96\x97\x85", false},
        {"letters of 0x8A..0x9F", CP_ACP, units({0x0160, 0x0152, 0x017D, 0x0161, 0x0153, 0x017E, 0x0178}),
         "\x8A\x8C\x8E\x9A\x9C\x9E\x9F", false},
        {"unused bytes round-trip as C1 controls", CP_ACP, units({0x81, 0x8D, 0x8F, 0x90, 0x9D}),
         "\x81\x8D\x8F\x90\x9D", false},
        {"other C1 control has no byte", CP_ACP, units({0x80}), "?", true},
        {"letter outside the code page takes its best fit", CP_ACP, units({'a', 0x0100, 'b'}), "aAb", false},
        {"cyrillic", CP_ACP, units({0x0416}), "?", true},
        {"surrogate pair is one character", CP_ACP, units({'x', 0xD83D, 0xDE00, 'y'}), "x?y", true},
        {"lone high surrogate", CP_ACP, units({0xD800, 'z'}), "?z", true},
        {"lone low surrogate", CP_ACP, units({0xDC00}), "?", true},
        {"embedded NUL is converted", CP_ACP, units({'a', 0, 'b'}), std::string("a\0b", 3), false},
        {"code page 1252 by number", 1252u, units({0x20AC, 'e'}),
         "\x80"
         "e",
         false},
        {"utf-8 ascii", CP_UTF8, units({'h', 'i'}), "hi", false},
        {"utf-8 two bytes", CP_UTF8, units({0xE9}), "\xC3\xA9", false},
        {"utf-8 three bytes", CP_UTF8, units({0x20AC}), "\xE2\x82\xAC", false},
        {"utf-8 surrogate pair gives four bytes", CP_UTF8, units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80", false},
        {"utf-8 lone surrogate gives U+FFFD", CP_UTF8, units({0xDC00, 'a'}),
         "\xEF\xBF\xBD"
         "a",
         false},
    };
}

// Each character the code page lacks, converted with best fit (no flags) and without it.
struct best_fit_case {
    // Each case names the input, what best fit gives and whether that needed the default, and the
    // output with best fit turned off. The flag for that last run is derived in best_fit_table.
    const char* name;
    std::wstring input;
    std::string best_fit;
    bool best_fit_used_default;
    std::string without;  // with WC_NO_BEST_FIT_CHARS
};

std::vector<best_fit_case> best_fit_cases() {
    return {
        {"letters with stroke and acute", units({0x0141, 0xF3, 'd', 0x017A}),
         "L\xF3"
         "dz",
         false,
         "?\xF3"
         "d?"},
        {"letters with macron, acute, ogonek, double acute, dot below",
         units({0x0101, 0x0107, 0x0119, 0x0151, 0x0171, 0x1EA0}), "aceouA", false, "??????"},
        {"decomposition followed to a letter the code page has", units({0x1E08, 0x01D5}), "\xC7\xDC", false, "??"},
        {"stroke letters and dotless i", units({0x0110, 0x0111, 0x0126, 0x0127, 0x0142, 0x0131}), "DdHhli", false,
         "??????"},
        {"fullwidth forms", units({0xFF21, 0xFF42, 0xFF11, 0xFF01, 0xFF5E, 0xFF08}), "Ab1!~(", false, "??????"},
        {"hyphens, horizontal bar and minus sign", units({0x2010, 0x2011, 0x2012, 0x2015, 0x2212}), "-----", false,
         "?????"},
        {"dashes the code page has stay", units({0x2013, 0x2014, 0x2019, 0x20AC}), "\x96\x97\x92\x80", false,
         "\x96\x97\x92\x80"},
        {"other spaces", units({0x2002, 0x3000}), "  ", false, "??"},
        {"no fit for cyrillic and han", units({0x0416, 0x4E2D}), "??", true, "??"},
        {"fit and no fit together", units({'a', 0x0416, 0x0101}), "a?a", true, "a??"},
        {"no space for a spacing diacritic, no bracket for a parenthesized digit", units({0x02D8, 0x2474}), "??", true,
         "??"},
        {"a negated sign is not the sign", units({0x2260, 0x226E}), "??", true, "??"},
        {"a number of two digits is not its first one", units({0x2469, 0x2161}), "??", true, "??"},
        {"one digit in a number form", units({0x2460, 0x2488}), "11", false, "??"},
        // U+1D400 MATHEMATICAL BOLD CAPITAL A decomposes to A; best fit is for the BMP only.
        {"surrogate pair", units({0xD835, 0xDC00}), "?", true, "?"},
        {"lone surrogate", units({0xDC00}), "?", true, "?"},
    };
}

void check_conversion(UINT code_page, DWORD flags, const std::wstring& input, const std::string& expected,
                      bool used_default) {
    // An explicit length means embedded zeros are converted and no terminator is added, so the
    // byte count equals the expected string's size.
    const int length = static_cast<int>(input.size());
    // The used-default pointer is passed only for the ANSI page, because UTF-8 refuses a non-null
    // one (see bad_arguments_are_refused).
    const bool ansi = code_page != CP_UTF8;
    // Starting from 7, neither TRUE nor FALSE, proves the call stores the flag in both the size
    // run and the write run.
    BOOL used = 7;
    const int needed =
        WideCharToMultiByte(code_page, flags, input.data(), length, nullptr, 0, nullptr, ansi ? &used : nullptr);
    BOOST_TEST(needed == static_cast<int>(expected.size()));
    if (ansi) BOOST_TEST(used == (used_default ? TRUE : FALSE));

    // Every expected output in the tables is only a few bytes, far under this size.
    char buffer[32];
    used = 7;
    const int written = WideCharToMultiByte(code_page, flags, input.data(), length, buffer, sizeof buffer, nullptr,
                                            ansi ? &used : nullptr);
    // REQUIRE stops the case before a string is built from a wrong byte count.
    BOOST_REQUIRE(written == static_cast<int>(expected.size()));
    BOOST_TEST(std::string(buffer, static_cast<std::size_t>(written)) == expected);
    if (ansi) BOOST_TEST(used == (used_default ? TRUE : FALSE));
}

}  // namespace

BOOST_AUTO_TEST_CASE(conversion_table) {
    for (const conversion_case& c : conversion_cases()) {
        BOOST_TEST_CONTEXT(c.name) {
            // Flags 0 means best fit is on, which explains results such as U+0100 becoming 'A'.
            check_conversion(c.code_page, 0, c.input, c.expected, c.used_default);
        }
    }
}

BOOST_AUTO_TEST_CASE(best_fit_table) {
    for (const best_fit_case& c : best_fit_cases()) {
        BOOST_TEST_CONTEXT(c.name) {
            check_conversion(CP_ACP, 0, c.input, c.best_fit, c.best_fit_used_default);
            // With best fit off, the default is used whenever the output differs from the best-fit
            // output, or when best fit already needed it. For example, "letters with stroke and
            // acute" changes from "L…dz" to "?…d?", so the flag is TRUE. "dashes the code page has
            // stay" is unchanged and FALSE, so the flag stays FALSE.
            const bool any_default = c.without != c.best_fit || c.best_fit_used_default;
            check_conversion(CP_ACP, WC_NO_BEST_FIT_CHARS, c.input, c.without, any_default);
            // The same expectations must hold when code page 1252 is asked for by number.
            check_conversion(1252u, WC_NO_BEST_FIT_CHARS, c.input, c.without, any_default);
        }
    }
}

BOOST_AUTO_TEST_CASE(minus_one_converts_up_to_and_including_the_first_nul) {
    const std::wstring text = units({'a', 0xE9, 0, 'x'});
    // With -1 the NUL is counted and 'x' after it is not: 'a', U+00E9 and NUL give 3 bytes.
    BOOST_TEST(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr) == 3);
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    BOOST_TEST(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, 8, nullptr, nullptr) == 3);
    // The fourth byte keeps its '#', showing nothing past the NUL is written.
    BOOST_TEST(std::string(buffer, 4) == std::string("a\xE9\0#", 4));
    // In UTF-8, U+00E9 takes two bytes, so the same input gives 4.
    BOOST_TEST(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, 8, nullptr, nullptr) == 4);
    BOOST_TEST(std::string(buffer, 4) == std::string("a\xC3\xA9\0", 4));
}

BOOST_AUTO_TEST_CASE(given_default_character_replaces_what_the_code_page_lacks) {
    const std::wstring text = units({0x0416, 0x0100, 'a'});
    char buffer[4] = {};
    BOOL used = FALSE;
    // The given "*" stands in for the Cyrillic letter, while best fit still turns U+0100 into 'A'.
    BOOST_TEST(WideCharToMultiByte(CP_ACP, 0, text.data(), 3, buffer, 4, "*", &used) == 3);
    BOOST_TEST(std::string(buffer, 3) == "*Aa");
    BOOST_TEST(used == TRUE);
    used = FALSE;
    // Without best fit, U+0100 also takes the given default, giving two stars.
    BOOST_TEST(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), 3, buffer, 4, "*", &used) == 3);
    BOOST_TEST(std::string(buffer, 3) == "**a");
    BOOST_TEST(used == TRUE);
}

BOOST_AUTO_TEST_CASE(too_small_buffer_fails_with_insufficient_buffer) {
    const std::wstring text = units({'a', 'b', 'c'});
    char buffer[4] = {'#', '#', '#', '#'};
    SetLastError(0);
    // Three bytes do not fit in 2, so the call returns 0 and sets ERROR_INSUFFICIENT_BUFFER.
    BOOST_TEST(WideCharToMultiByte(CP_ACP, 0, text.data(), 3, buffer, 2, nullptr, nullptr) == 0);
    BOOST_TEST(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    BOOST_TEST(buffer[2] == '#');  // nothing beyond the given size is written

    // A multi-byte character that no longer fits is not cut.
    const std::wstring euro = units({'a', 0x20AC});
    SetLastError(0);
    // 'a' takes 1 byte and the euro sign 3, so 4 are needed. With room for 3, the call fails
    // rather than writing part of the euro sign, and buffer[3] stays '#'.
    BOOST_TEST(WideCharToMultiByte(CP_UTF8, 0, euro.data(), 2, buffer, 3, nullptr, nullptr) == 0);
    BOOST_TEST(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    BOOST_TEST(buffer[3] == '#');
}

BOOST_AUTO_TEST_CASE(bad_arguments_are_refused) {
    const std::wstring text = units({'a'});
    char buffer[4];
    BOOL used = FALSE;
    struct refusal {
        const char* name;
        UINT code_page;
        DWORD flags;
        LPCWSTR input;
        int input_length;
        LPSTR output;
        int output_size;
        LPCSTR default_char;
        LPBOOL used_default;
        DWORD error;
    };
    // Each row breaks one rule. The code page, flag and default-character arguments are refused
    // for UTF-8 even when the input is plain 'a'.
    const refusal refusals[] = {
        {"null input", CP_ACP, 0, nullptr, 1, buffer, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"zero length", CP_ACP, 0, text.c_str(), 0, buffer, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"length below -1", CP_ACP, 0, text.c_str(), -2, buffer, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"negative output size", CP_ACP, 0, text.c_str(), 1, buffer, -1, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"null output with a size", CP_ACP, 0, text.c_str(), 1, nullptr, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"unknown code page", 437u, 0, text.c_str(), 1, buffer, 4, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"default char with utf-8", CP_UTF8, 0, text.c_str(), 1, buffer, 4, "?", nullptr, ERROR_INVALID_PARAMETER},
        {"used flag with utf-8", CP_UTF8, 0, text.c_str(), 1, buffer, 4, nullptr, &used, ERROR_INVALID_PARAMETER},
        {"other flags", CP_ACP, 0x200, text.c_str(), 1, buffer, 4, nullptr, nullptr, ERROR_INVALID_FLAGS},
        {"other flags beside no best fit", CP_ACP, 0x400 | 0x80, text.c_str(), 1, buffer, 4, nullptr, nullptr,
         ERROR_INVALID_FLAGS},
        {"no best fit with utf-8", CP_UTF8, WC_NO_BEST_FIT_CHARS, text.c_str(), 1, buffer, 4, nullptr, nullptr,
         ERROR_INVALID_FLAGS},
    };
    for (const refusal& r : refusals) {
        BOOST_TEST_CONTEXT(r.name) {
            // Clearing the error first ensures a stale value cannot satisfy the check.
            SetLastError(0);
            BOOST_TEST(WideCharToMultiByte(r.code_page, r.flags, r.input, r.input_length, r.output, r.output_size,
                                           r.default_char, r.used_default) == 0);
            BOOST_TEST(GetLastError() == r.error);
        }
    }
}
