/*
 * Checks the text helpers the document code relies on: base64 decoding into a caller's buffer and
 * into a string, conversion from UTF-8 or wide text to the ANSI code page, trimming, attribute
 * lookup in Expat attribute arrays, leading-integer parsing, the raw and encoded text markers, and
 * XML escaping for text and attributes. The escaping tests run every byte value through
 * escape_xml_text and escape_xml_attribute, then parse the result with Expat to check that it is
 * well-formed and reads back as expected. encode_base64 and utf8_of build inputs and expected
 * values locally, so the round trips do not depend on the code under test.
 */
#include <boost/test/unit_test.hpp>

#include <climits>
#include <cstring>
#include <string>

#include <expat.h>

#include "engine/document/ansi_text.hpp"
#include "engine/document/base64.hpp"
#include "engine/document/document_text.hpp"
#include "engine/text/text_markers.hpp"
#include "pal/windows.h"

namespace {

// The base64 form of arbitrary bytes (for building large inputs).
std::string encode_base64(std::string const& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full group of three bytes packs into 24 bits and is written as four 6-bit characters.
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "="; "A"
    // gives "QQ==" and "AB" gives "QUI=", as in the decode rows.
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// size goes in as the buffer's capacity and the row states what it must hold afterwards.
struct decode_case {
    const char* name;
    std::string input;
    int capacity;
    bool expected_result;
    int expected_size;
    std::string expected_bytes;  // what the output holds afterwards (capacity bytes, '#' untouched)
};

}  // namespace

BOOST_AUTO_TEST_CASE(base64_decode_contract) {
    const decode_case cases[] = {
        {"four characters give three bytes", "QUJD", 8, true, 3, "ABC#####"},
        {"padding is skipped", "QUI=", 8, true, 2, "AB######"},
        {"two characters give one byte", "QQ==", 8, true, 1, "A#######"},
        {"one character gives nothing", "Q", 8, true, 0, "########"},
        {"white space and line ends are skipped", "QU\r\nJ D\tRE\nVG", 8, true, 6, "ABCDEF##"},
        {"other bytes are skipped", "Q*U!J.D", 8, true, 3, "ABC#####"},
        {"exact capacity", "QUJDREVG", 6, true, 6, "ABCDEF"},
        {"overflow writes no further group but counts", "QUJDREVG", 4, false, 6, "ABC#"},
        {"NUL at a group start stops", std::string("QUJD\0QUJD", 9), 8, true, 3, "ABC#####"},
        {"empty input", "", 8, true, 0, "########"},
    };
    for (decode_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // Filled with '#' so the bytes the decoder leaves untouched show up in the comparison.
            std::string output(static_cast<std::size_t>(c.capacity), '#');
            int size = c.capacity;
            const bool result = base64_decode(c.input.data(), static_cast<int>(c.input.size()), &output[0], &size);
            // In the overflow row, capacity 4 holds the first three bytes but not the next group,
            // which is not written even in part; size still reports all 6, the room a second call
            // would need.
            BOOST_TEST(result == c.expected_result);
            BOOST_TEST(size == c.expected_size);
            BOOST_TEST(output == c.expected_bytes);
        }
    }
}

BOOST_AUTO_TEST_CASE(base64_decode_measures_with_a_null_output_and_refuses_null_arguments) {
    int size = 0;
    // A null output measures: the call returns false but sets size to the full decoded length, 6
    // for eight characters.
    BOOST_TEST(base64_decode("QUJDREVG", 8, nullptr, &size) == false);
    BOOST_TEST(size == 6);

    size = 0;
    BOOST_TEST(base64_decode("", 0, nullptr, &size) == false);
    BOOST_TEST(size == 0);

    char output[4];
    size = 4;
    // A null input leaves size as it was (4), while a negative length in 434 sets it to 0; both
    // return false.
    BOOST_TEST(base64_decode(nullptr, 4, output, &size) == false);
    BOOST_TEST(size == 4);
    BOOST_TEST(base64_decode("QUJD", 4, output, nullptr) == false);
    size = 4;
    BOOST_TEST(base64_decode("QUJD", -1, output, &size) == false);
    BOOST_TEST(size == 0);
}

BOOST_AUTO_TEST_CASE(base64_decode_string_table) {
    struct {
        const char* name;
        std::string input;
        std::string expected;
    } const cases[] = {
        {"plain", "SGVsbG8gd29ybGQ=", "Hello world"},
        {"without padding", "SGVsbG8gd29ybGQ", "Hello world"},
        {"with line breaks", "SGVs\nbG8g\r\nd29y\nbGQ=\n", "Hello world"},
        {"cut at a decoded NUL", "QQBC", "A"},
        {"nothing decodes", "!!!!", ""},
        {"empty", "", ""},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // The string form skips line breaks and other non-alphabet bytes, and returns "" when
            // nothing decodes.
            BOOST_TEST(base64_decode_string(c.input) == c.expected);
        }
    }
}

BOOST_AUTO_TEST_CASE(base64_decode_string_keeps_large_results_whole) {
    // 65535 decoded bytes (the fixed buffer exactly) and a larger result both come back whole.
    for (std::size_t size : {std::size_t(65534), std::size_t(65535), std::size_t(65536), std::size_t(200000)}) {
        BOOST_TEST_CONTEXT("decoded size " << size) {
            std::string bytes(size, 'x');
            // Letters cycling from a to z, so a lost, repeated or moved byte changes the result,
            // which an all-'x' input would hide.
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
            // Round trip through the local encoder, so the decoder must grow past its fixed buffer
            // and drop no byte at the joins.
            BOOST_TEST(base64_decode_string(encode_base64(bytes)) == bytes);
        }
    }
}

BOOST_AUTO_TEST_CASE(ansi_conversion_table) {
    struct {
        const char* name;
        std::string utf8;
        std::string expected;
    } const cases[] = {
        {"ascii", "Quote 12.5", "Quote 12.5"},
        {"e acute", "caf\xC3\xA9", "caf\xE9"},
        {"euro sign", "\xE2\x82\xAC 5", "\x80 5"},
        {"german letters", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xE4\xF6\xFC\xDF"},
        {"letter outside the code page takes its best fit", "\xC4\x80x", "Ax"},
        {"letter without a best fit", "\xD0\x96x", "?x"},
        {"character beyond the BMP",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"malformed UTF-8", "a\xE9z", "a?z"},
        {"cut at a NUL", std::string("ab\0cd", 5), "ab"},
        {"empty", "", ""},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // In the code page these rows assume, the euro sign is byte 0x80 and e acute 0xE9;
            // unknown characters, malformed bytes and characters beyond the BMP each become one
            // '?', and the text ends at the first NUL.
            BOOST_TEST(utf8_to_ansi(c.utf8) == c.expected);
        }
    }
}

BOOST_AUTO_TEST_CASE(wide_to_ansi_keeps_long_texts_whole) {
    // 70,000 characters is more than 65,535, and each U+00E9 must give exactly one byte 0xE9.
    const std::wstring text(70000, static_cast<wchar_t>(0xE9));
    const std::string ansi = wide_to_ansi(text);
    BOOST_TEST(ansi.size() == 70000u);
    BOOST_TEST(ansi == std::string(70000, '\xE9'));
}

BOOST_AUTO_TEST_CASE(ansi_byte_code_points_convert_back_to_their_byte) {
    // Starts at 1, leaving out the NUL byte; each other byte maps to a code point that converts
    // back to that same byte.
    for (unsigned byte = 1; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const std::wstring wide(1, static_cast<wchar_t>(ansi_byte_code_point(static_cast<unsigned char>(byte))));
            BOOST_TEST(wide_to_ansi(wide) == std::string(1, static_cast<char>(byte)));
        }
    }
    // Byte 0x80 maps to the euro sign's code point, while byte 0xE9 maps to the same number.
    BOOST_TEST(ansi_byte_code_point(0x80) == 0x20ACu);
    BOOST_TEST(ansi_byte_code_point(0xE9) == 0xE9u);
}

BOOST_AUTO_TEST_CASE(trim_whitespace_table) {
    struct {
        std::string input;
        std::string expected;
    } const cases[] = {
        {"", ""},           {"   ", ""}, {"\r\n\t ", ""}, {"d", "d"}, {" \t d e \r\n", "d e"},
        {"\vd\v", "\vd\v"},  // only LF, CR, TAB and space are trimmed
    };
    // Trimming removes those characters only at both ends; "d e" keeps its inner blank.
    for (auto const& c : cases) BOOST_TEST(trim_whitespace(c.input) == c.expected);
}

BOOST_AUTO_TEST_CASE(find_attribute_table) {
    // Expat's layout: name and value alternate and a null pointer ends the list; names are
    // compared case-sensitively.
    const XML_Char* attributes[] = {"key", "k1", "label", "", "Key", "upper", nullptr};
    const XML_Char* none[] = {nullptr};
    BOOST_TEST(std::string(find_attribute(attributes, "key")) == "k1");
    // A present attribute with an empty value gives "", not a null pointer.
    BOOST_TEST(std::string(find_attribute(attributes, "label")) == "");
    BOOST_TEST(std::string(find_attribute(attributes, "Key")) == "upper");
    BOOST_TEST(find_attribute(attributes, "KEY") == nullptr);
    // Only names are compared, so searching for a value's text finds nothing.
    BOOST_TEST(find_attribute(attributes, "k1") == nullptr);  // values are not names
    BOOST_TEST(find_attribute(none, "key") == nullptr);
}

BOOST_AUTO_TEST_CASE(leading_integer_follows_atoi_and_stays_in_range) {
    struct {
        const char* text;
        int expected;
    } const cases[] = {
        {"7", 7},
        {" \t7 ", 7},
        {"-3", -3},
        {"+4", 4},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.text) {
            // Leading blanks and tabs are skipped, and digits are read up to the first other
            // character; a sign must be followed directly by a digit, and values beyond int's
            // range clamp to INT_MAX or INT_MIN.
            BOOST_TEST(leading_integer(std::string(c.text)) == c.expected);
        }
    }
}

BOOST_AUTO_TEST_CASE(marker_table) {
    const std::string encoded_60 = "////" + std::string(56, 'A');
    // The raw marker is four 0xFF bytes at the start; three, or any other byte among the four, do
    // not count.
    BOOST_TEST(starts_with_raw_marker("\xFF\xFF\xFF\xFF") == true);
    BOOST_TEST(starts_with_raw_marker("\xFF\xFF\xFF\xFF text") == true);
    BOOST_TEST(starts_with_raw_marker("\xFF\xFF\xFF") == false);
    BOOST_TEST(starts_with_raw_marker("\xFF\xFF\xFE\xFF") == false);
    // The encoded marker needs the "////" prefix and more than 60 characters: 60 fails, 61 passes,
    // and a "///A" prefix fails at any length.
    BOOST_TEST(starts_with_encoded_marker(encoded_60) == false);
    BOOST_TEST(starts_with_encoded_marker(encoded_60 + "A") == true);
    BOOST_TEST(starts_with_encoded_marker("///A" + std::string(60, 'A')) == false);
}

namespace {

// The text content and the attribute "a" of the one element of a document, as Expat reads them;
// false when the document is not well-formed.
bool read_element(std::string const& document, std::string& text, std::string& attribute) {
    struct read {
        std::string text, attribute;
    } found;
    // Expat may hand character data in several pieces, so the handler appends rather than assigns.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &found);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
        // Only attribute "a" is taken, via the same find_attribute the table above checks.
        if (const char* value = find_attribute(attributes, "a")) static_cast<read*>(data)->attribute = value;
    });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* characters, int length) {
        static_cast<read*>(data)->text.append(characters, static_cast<std::size_t>(length));
    });
    // The 1 marks this as the final piece, so Expat reports a document that ends early as not
    // well-formed.
    const bool well_formed = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) != 0;
    // The parser is freed before the results are copied out; found lives on this stack frame, so
    // nothing still points into the parser.
    XML_ParserFree(parser);
    text = found.text;
    attribute = found.attribute;
    return well_formed;
}

// One byte below 0x80, two below 0x800, three otherwise; 0xE9 gives C3 A9 and 0x20AC gives E2 82
// AC.
std::string utf8_of(unsigned code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

}  // namespace

// Every byte value, alone between two letters: written by the escaping rules, and read back by
// an XML reader as the character the byte stands for (U+FFFD for what XML cannot hold).
BOOST_AUTO_TEST_CASE(every_byte_value_is_escaped_so_that_it_reads_back) {
    // The UTF-8 bytes of U+FFFD.
    const std::string replacement = "\xEF\xBF\xBD";
    for (unsigned byte = 0; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const char c = static_cast<char>(byte);
            std::string text_form, attribute_form, reads_as;
            // Such a byte is written as a numeric reference to the code point that
            // ansi_byte_code_point gives it.
            if (byte >= 0x80) {
                // A byte that starts no UTF-8 sequence stands for its ANSI character.
                text_form = attribute_form = "&#" + std::to_string(ansi_byte_code_point(c)) + ";";
                reads_as = utf8_of(ansi_byte_code_point(c));
            } else {
                switch (c) {
                case '&': text_form = attribute_form = "&amp;"; break;
                case '<': text_form = attribute_form = "&lt;"; break;
                case '>': text_form = attribute_form = "&gt;"; break;
                // Attributes here are quoted with double quotes, so a quotation mark is escaped
                // only in attribute form.
                case '"':
                    text_form = "\"";
                    attribute_form = "&quot;";
                    break;
                // A literal CR would be turned into a line feed by an XML reader's line-end
                // handling, so it is written as a reference in both forms.
                case '\r': text_form = attribute_form = "&#13;"; break;
                case '\t':
                case '\n':
                    text_form = std::string(1, c);
                    // An XML reader turns a literal tab or line feed in an attribute value into a
                    // space, so attributes get references while text keeps the character.
                    attribute_form = "&#" + std::to_string(byte) + ";";
                    break;
                // Other control characters, NUL included, cannot appear in XML 1.0 even as
                // references, so both forms replace them with U+FFFD.
                default: text_form = attribute_form = byte < 0x20 ? replacement : std::string(1, c); break;
                }
                // Tab, line feed and CR read back as themselves; every other control byte reads
                // back as U+FFFD.
                reads_as = byte < 0x20 && c != '\t' && c != '\n' && c != '\r' ? replacement : std::string(1, c);
            }
            // Letters on both sides show that the escaping affects only the byte itself and not
            // its neighbours.
            const std::string input = "x" + std::string(1, c) + "y";
            BOOST_TEST(escape_xml_text(input) == "x" + text_form + "y");
            BOOST_TEST(escape_xml_attribute(input) == "x" + attribute_form + "y");
            std::string text, attribute;
            BOOST_TEST_REQUIRE(read_element(
                "<e a=\"" + escape_xml_attribute(input) + "\">" + escape_xml_text(input) + "</e>", text, attribute));
            BOOST_TEST(text == "x" + reads_as + "y");
            BOOST_TEST(attribute == "x" + reads_as + "y");
        }
    }
}

BOOST_AUTO_TEST_CASE(escape_table) {
    struct {
        const char* name;
        std::string input;
        std::string text;
        std::string attribute;
    } const cases[] = {
        {"plain", "ACME 12.5", "ACME 12.5", "ACME 12.5"},
        {"markup", "a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
        {"quotation mark", "say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
        {"apostrophe stays", "it's", "it's", "it's"},
        {"line ends and tabs", "a\tb\nc\r", "a\tb\nc&#13;", "a&#9;b&#10;c&#13;"},
        {"utf-8 stays", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"ansi bytes become their characters", "caf\xE9 \x80", "caf&#233; &#8364;", "caf&#233; &#8364;"},
        {"control characters become U+FFFD",
         std::string("a\x01"
                     "b\0c",
                     5),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"non-characters become U+FFFD", "\xEF\xBF\xBF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            // Valid UTF-8 passes unchanged while lone high bytes are taken as ANSI characters; an
            // apostrophe stays in both forms, and a non-character sequence becomes U+FFFD like a
            // control character.
            BOOST_TEST(escape_xml_text(c.input) == c.text);
            BOOST_TEST(escape_xml_attribute(c.input) == c.attribute);
        }
    }
}
