// The feed plug-ins' pure parts: the feed path of an instance and the value display's
// formatting of numbers and texts.
#include <boost/test/unit_test.hpp>

#include "locator_path.hpp"
#include "number_formatter.hpp"

#include <string>

// Each row gives the two inputs, the joined path and the key. One slash sits at the seam, a
// leading slash of the locator is kept, doubled slashes inside a part stay, and the key gains a
// leading slash only when the joined path is not empty and lacks one. For example, "a/" + "/b"
// gives "a/b" and the key "/a/b", while "" + "" gives "" for both.
BOOST_AUTO_TEST_CASE(locator_paths_join_with_one_slash_and_lead_with_one) {
    const struct {
        const char *locator, *sublocator, *joined, *key;
    } cases[] = {
        {"a", "b", "a/b", "/a/b"},
        {"a/", "b", "a/b", "/a/b"},
        {"a", "/b", "a/b", "/a/b"},
        {"a/", "/b", "a/b", "/a/b"},
        {"", "b", "b", "/b"},
        {"a", "", "a", "/a"},
        {"", "", "", ""},
        {"/q", "l", "/q/l", "/q/l"},
        {"q//r", "s", "q//r/s", "/q//r/s"},
        {"/", "", "/", "/"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.locator << " + " << c.sublocator) {
            BOOST_TEST(feed::join_locator_path(c.locator, c.sublocator) == c.joined);
            BOOST_TEST(feed::build_locator_key(c.locator, c.sublocator) == c.key);
        }
    }
}

// A backslash is removed and the character after it is kept, so two backslashes become one; a lone
// trailing backslash just disappears, as "x\\" gives "x".
BOOST_AUTO_TEST_CASE(backslashes_are_dropped_and_keep_the_next_character) {
    const struct {
        const char *text, *expected;
    } cases[] = {{"a\\\\b", "a\\b"}, {"\\ ", " "}, {"x\\", "x"}, {"\\n", "n"}, {",", ","}, {"", ""}};
    for (auto const& c : cases) BOOST_TEST(feed::unescape_backslashes(c.text) == c.expected);
}

namespace {

// Tells which one of the formatter's three sign queries a row expects to be true.
enum sign { zero, positive, negative };

// Only value, expected and lit are needed in a row; any later field a row leaves out keeps its
// default, so a row lists fields in order up to the last one it changes.
struct format_case {
    const char* value;
    const char* expected;
    sign lit;
    int places = 2;
    bool leading_zero = true;
    const char* zero_replacement = "";
    const char* plus = "";
    const char* suffix = "";
    const char* point = ".";
};

}  // namespace

BOOST_AUTO_TEST_CASE(values_are_formatted_and_signed) {
    // Rows round to the places given and add a separator every three digits from 1000 up. Texts
    // that do not read as plain numbers, such as "1e5" or "12/05", keep their own characters, with
    // the prefix and suffix added.
    const format_case cases[] = {
        {"1234.5", "1,234.50", positive},
        {"-1234.5", "-1,234.50", negative},
        {"0", "0.00", zero},
        {"0", "nil", zero, 2, true, "nil"},
        {"", "N/A", zero},
        {"-1.23457e+009", "N/A", zero},
        {"-1.23457e+009xyz", "N/A", zero},
        {"1234567", "1,234,567.00", positive},
        {"999", "999.00", positive},
        {"1000", "1,000.00", positive},
        {"0.5", ".50", positive, 2, false},
        {"-0.25", "-.25", negative, 2, false},
        {"0.4", "0", positive, 0, false},
        {"7", "+7.00 EUR", positive, 2, true, "", "+", " EUR"},
        {"ABC", "+ABC%", positive, 2, true, "", "+", "%"},
        {"-ABC", "-ABC", negative},
        {"1e5", "1e5", positive},
        {"12/05", "12/05", positive},
        {"2.5", "2 50", positive, 2, true, "", "", "", " "},
        {"-0.001", "-0.00", negative},
        {" ", "0.00", zero},
        {"-", "0.00", zero},
        // Decimal places outside the registered 0..8 are held there.
        {"1.5", "1.50000000", positive, 1000},
        {"1.5", "2", positive, -1},
        {"3.4e38", "3.4e38", positive},
        {"340000000000000000000000000000000000000", nullptr, positive, 8},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT("value '" << c.value << "' places " << c.places) {
            // The second argument is the text given back for rows such as the empty value, and
            // those rows count as zero.
            feed::number_formatter f(c.value, "N/A");
            const std::string result =
                f.format_number(",", c.plus, "-", c.suffix, c.point, c.places, c.leading_zero, c.zero_replacement);
            // A null expected marks the 39-digit value: with 12 separators, a point and eight
            // places it gives 60 characters, so only a length above 50 is checked.
            if (c.expected)
                BOOST_TEST(result == c.expected);
            else
                BOOST_TEST(result.size() > 50u);
            // The sign comes from the value, not from the text shown: "-0.001" shows "-0.00" yet
            // counts as negative, and "ABC" counts as positive.
            BOOST_TEST(f.zero() == (c.lit == zero));
            BOOST_TEST(f.positive() == (c.lit == positive));
            BOOST_TEST(f.negative() == (c.lit == negative));
        }
    }
}
