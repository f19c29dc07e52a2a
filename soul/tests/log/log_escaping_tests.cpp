// The forms in which bytes from outside reach a log line, over every byte value: each form of
// escape_for_log against its rules written out here, the promise that no escaped byte can end or
// colour a line and that the form reads back to the bytes; and peer_text, which shows a text a
// peer sent escaped and, when long, by its start and its length, bare or quoted.
#include <boost/test/unit_test.hpp>

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "soul/log/escape_for_log.hpp"
#include "soul/log/peer_text.hpp"

namespace {

std::string escaped(std::string const& bytes, soul::escape_form form) {
    std::ostringstream out;
    soul::escape_for_log(out, bytes.data(), static_cast<unsigned>(bytes.size()), form);
    return out.str();
}

std::string hex_form(unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// What each form writes for one byte, from the rules: printable ASCII as itself; the short
// forms of NUL, TAB, LF, CR, the double quote and the backslash in the first form; TAB, LF and
// CR as themselves in the third; every other byte as \x and two lower-case digits.
std::string expected_form(unsigned byte, soul::escape_form form) {
    if (form == soul::escape_form::short_forms) {
        switch (byte) {
        case 0x00: return "\\0";
        case 0x09: return "\\t";
        case 0x0A: return "\\n";
        case 0x0D: return "\\r";
        case 0x22: return "\\\"";
        case 0x5C: return "\\\\";
        default: break;
        }
    }
    if (form == soul::escape_form::hex_keeping_lines && (byte == 0x09 || byte == 0x0A || byte == 0x0D))
        return std::string(1, static_cast<char>(byte));
    if (byte >= 0x20 && byte <= 0x7E) return std::string(1, static_cast<char>(byte));
    return hex_form(byte);
}

// Reads an escaped form back into bytes; false for text no form writes.
bool read_back(std::string const& form, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '\\') {
            bytes += form[i];
            continue;
        }
        if (++i == form.size()) return false;
        switch (form[i]) {
        case '0': bytes += '\0'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case '"': bytes += '"'; break;
        case '\\': bytes += '\\'; break;
        case 'x': {
            if (i + 2 >= form.size()) return false;
            const std::string digits = form.substr(i + 1, 2);
            if (digits.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
            bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Bytes the escaped form of a text from outside may hold: printable ASCII, and in the form that
// keeps a document's lines TAB, LF and CR.
const struct {
    const char* name;
    soul::escape_form form;
    bool keeps_lines;
} forms[] = {
    {"short forms", soul::escape_form::short_forms, false},
    {"hex", soul::escape_form::hex, false},
    {"hex keeping lines", soul::escape_form::hex_keeping_lines, true},
};

}  // namespace

BOOST_AUTO_TEST_SUITE(escape_for_log_over_every_byte)

BOOST_AUTO_TEST_CASE(each_byte_is_written_by_the_rules_of_its_form) {
    for (auto const& f : forms)
        for (unsigned byte = 0; byte < 256; ++byte) {
            BOOST_TEST_CONTEXT(f.name << ", byte " << byte) {
                const std::string alone(1, static_cast<char>(byte));
                BOOST_TEST(escaped(alone, f.form) == expected_form(byte, f.form));
                // Between other bytes it is written the same: nothing carries over.
                BOOST_TEST(escaped("a" + alone + "z", f.form) == "a" + expected_form(byte, f.form) + "z");
            }
        }
}

BOOST_AUTO_TEST_CASE(no_escaped_byte_ends_or_colours_a_line) {
    std::string all;
    for (unsigned byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    for (auto const& f : forms) {
        BOOST_TEST_CONTEXT(f.name) {
            for (char c : escaped(all, f.form)) {
                const auto u = static_cast<unsigned char>(c);
                const bool kept_layout = f.keeps_lines && (u == 0x09 || u == 0x0A || u == 0x0D);
                BOOST_TEST((kept_layout || (u >= 0x20 && u <= 0x7E)), "byte " << unsigned(u) << " written");
            }
        }
    }
}

BOOST_AUTO_TEST_CASE(the_short_forms_read_back_to_every_byte) {
    // Every pair of bytes, so that no form of one byte reads as the start of another's. (The hex
    // forms leave the backslash as it is: they are not read back.)
    std::string pairs;
    for (unsigned first = 0; first < 256; ++first)
        for (unsigned second = 0; second < 256; ++second) {
            pairs += static_cast<char>(first);
            pairs += static_cast<char>(second);
        }
    std::string back;
    BOOST_TEST(read_back(escaped(pairs, soul::escape_form::short_forms), back));
    BOOST_TEST((back == pairs));
}

BOOST_AUTO_TEST_SUITE_END()

BOOST_AUTO_TEST_SUITE(peer_text)

BOOST_AUTO_TEST_CASE(a_text_is_shown_escaped_and_a_long_one_by_its_start_and_length) {
    const std::size_t shown = soul::peer_text::shown_bytes;
    BOOST_TEST(shown == 256u);
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"empty", "", ""},
        {"plain", "news", "news"},
        {"line ends and a quote", "a\r\nb\"c\\", "a\\r\\nb\\\"c\\\\"},
        {"control and high bytes", std::string("\0\x1b[31m\x7f\xff", 8), "\\0\\x1b[31m\\x7f\\xff"},
        {"as long as shown", std::string(shown, 'n'), std::string(shown, 'n')},
        {"one byte longer", std::string(shown + 1, 'n'), std::string(shown, 'n') + "\"...257 bytes\""},
        {"16 MiB", std::string(16u << 20, 'n'), std::string(shown, 'n') + "\"...16777216 bytes\""},
        // The cut counts bytes of the text, not of its escaped form.
        {"escaped bytes at the cut", std::string(shown + 10, '\n'),
         [&] {
             std::string lines;
             for (std::size_t i = 0; i < shown; ++i) lines += "\\n";
             return lines + "\"...266 bytes\"";
         }()},
        // A quote of the text is escaped, so the mark after a cut cannot be forged.
        {"a forged mark", std::string("x\"...9 bytes\""), "x\\\"...9 bytes\\\""},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            std::ostringstream out;
            out << soul::peer_text(c.text);
            BOOST_TEST(out.str() == c.written);
            BOOST_TEST(soul::peer_text(c.text).str() == c.written);
        }
    }
}

BOOST_AUTO_TEST_CASE(every_byte_is_shown_in_the_short_forms) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const std::string text = "<" + std::string(1, static_cast<char>(byte)) + ">";
            BOOST_TEST(soul::peer_text(text).str() == "<" + expected_form(byte, soul::escape_form::short_forms) + ">");
        }
    }
}

// Quoted: at most the bound's worth of the text, escaped, and always its length.
BOOST_AUTO_TEST_CASE(a_quoted_text_is_a_bounded_escaped_prefix_with_its_length) {
    const auto quoted = soul::peer_text::framing::quoted_with_length;
    const std::size_t bound = soul::peer_text::shown_bytes;
    const std::string at_bound(bound, 'x');
    std::string escaped_line_ends;
    for (std::size_t i = 0; i < bound; ++i) escaped_line_ends += "\\n";
    const struct {
        const char* what;
        std::string text;
        std::string written;
    } cases[] = {
        {"empty", "", "\"\" (0 bytes)"},
        {"short, escaped", "a\"b\n\x1b[2J", "\"a\\\"b\\n\\x1b[2J\" (8 bytes)"},
        {"as long as the bound", at_bound, "\"" + at_bound + "\" (" + std::to_string(bound) + " bytes)"},
        {"one byte more", at_bound + "y", "\"" + at_bound + "\"... (" + std::to_string(bound + 1) + " bytes)"},
        {"1 MiB of line ends", std::string(1 << 20, '\n'), "\"" + escaped_line_ends + "\"... (1048576 bytes)"},
    };
    for (auto const& c : cases) {
        std::ostringstream out;
        out << soul::peer_text(c.text, quoted);
        BOOST_TEST(out.str() == c.written, c.what);
    }
    // Every byte value: nothing outside the printable ASCII bytes reaches the line, and an
    // escaped byte takes at most four characters, so the line stays within its bound.
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    std::ostringstream out;
    out << soul::peer_text(every_byte, quoted);
    const std::string written = out.str();
    for (unsigned char c : written) BOOST_TEST((c >= 0x20 && c < 0x7f), "byte " << int(c) << " written as it is");
    BOOST_TEST(written.size() <= 4 * bound + 32);
    for (int byte = 0; byte < 256; ++byte) {
        std::ostringstream one;
        one << soul::peer_text(std::string_view(every_byte).substr(byte, 1), quoted);
        const std::string text = one.str();
        const bool plain = byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\';
        BOOST_TEST((plain ? text.size() == 3 + 10 : text.size() > 3 + 10), "byte " << byte << ": " << text);
    }
}

BOOST_AUTO_TEST_CASE(the_length_is_decimal_and_the_stream_is_left_as_it_was) {
    std::ostringstream out;
    out << std::hex << std::setfill('*');
    out << soul::peer_text(std::string(300, 'q')) << std::setw(4) << 255;
    BOOST_TEST(out.str() == std::string(256, 'q') + "\"...300 bytes\"**ff");
    std::ostringstream quoted;
    quoted << std::hex << std::setfill('*');
    quoted << soul::peer_text(std::string(300, 'q'), soul::peer_text::framing::quoted_with_length) << std::setw(4)
           << 255;
    BOOST_TEST(quoted.str() == "\"" + std::string(256, 'q') + "\"... (300 bytes)**ff");
}

BOOST_AUTO_TEST_SUITE_END()
