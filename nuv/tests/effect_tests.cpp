// What the host's actions do to its model: the image functions edit the pixels the pixel pair
// reads back, and a running clock's time moves on with the fields.
#include <boost/test/unit_test.hpp>

#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using pixels = std::vector<std::uint32_t>;  // row by row

// A 3 x 2 image; the pixel at (1, 1) is never set.
struct image_fixture {
    // Handle of the 3 x 2 image; the cases also call with this handle plus 1000, which must fail.
    int image;
    image_fixture() {
        // Resets before creating, so that each fixture's image and its pixels start from the same
        // empty host whichever case ran before.
        nuvhost::reset();
        image = _api__create_image(0, 3, 2, 0);
        set(0, 0, 0x10203040);
        set(1, 0, 0xFF000080);
        set(2, 0, 0x00FF00FF);
        set(0, 1, 0x000000FF);
        set(2, 1, 0x80808000);
    }
    ~image_fixture() { nuvhost::reset(); }
    // The API takes the RGBA word as an int, so a word with its top bit set, such as 0xFF000080,
    // goes in as the same 32 bits.
    void set(int x, int y, std::uint32_t rgba) { _api__set_image_pixel(image, x, y, static_cast<int>(rgba)); }
    // Rows outer and x inner, so the pixel (x, y) lands at index y * 3 + x; the unset (1, 1) is
    // index 4, which reads as 0x00000000 in every table below.
    pixels read() {
        pixels out;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Starts at 0, so a get that writes nothing shows up as a black, transparent
                // pixel.
                int rgba = 0;
                _api__get_image_pixel(image, x, y, &rgba);
                out.push_back(static_cast<std::uint32_t>(rgba));
            }
        return out;
    }
};

// Eight bytes read as two RGBA pixels, which the tables expect as 0x01020304 and 0x05060708.
const unsigned char two_pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};

// One edit: a label for the failure context, the call on an image handle (1 on success), and the
// six pixels it must leave, row by row.
struct image_case {
    const char* what;
    std::function<int(int)> call;
    pixels expected;
};

// Invert takes each colour byte from 255 and keeps alpha: 0x10203040 gives 0xEFDFCF40. Clear
// scales 0..1 by 255: 0.5 gives 0x80 and 0.25 gives 0x40, while 2 and -1 hold at 0xFF and 0x00.
// The expected grays equal 0.299 R + 0.587 G + 0.114 B, rounded: 16, 32 and 48 give 29, which is
// 0x1D. A 2 x 1 block placed at (2, 1) keeps only the pixel that falls inside the image.
const image_case image_cases[] = {
    {"invert keeps alpha",
     _api__image_invert,
     {0xEFDFCF40, 0x00FFFF80, 0xFF00FFFF, 0xFFFFFFFF, 0xFFFFFF00, 0x7F7F7F00}},
    {"flip horizontally",
     [](int i) { return _api__image_flip(i, 1); },
     {0x00FF00FF, 0xFF000080, 0x10203040, 0x80808000, 0x00000000, 0x000000FF}},
    {"flip vertically",
     [](int i) { return _api__image_flip(i, 0); },
     {0x000000FF, 0x00000000, 0x80808000, 0x10203040, 0xFF000080, 0x00FF00FF}},
    {"clear to a colour",
     [](int i) { return _api__image_clear(i, 1, 0.5f, 0, 0.25f); },
     {0xFF800040, 0xFF800040, 0xFF800040, 0xFF800040, 0xFF800040, 0xFF800040}},
    {"clear holds channels within a byte",
     [](int i) { return _api__image_clear(i, 2, -1, 0, 1); },
     {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}},
    {"blur by one pixel",
     [](int i) { return _api__image_blur(i, 1); },
     {0x44080C70, 0x43451D75, 0x60602060, 0x44080C70, 0x43451D75, 0x60602060}},
    {"blur by a radius below 1",
     [](int i) { return _api__image_blur(i, -1); },
     {0x10203040, 0xFF000080, 0x00FF00FF, 0x000000FF, 0x00000000, 0x80808000}},
    {"grayscale keeps alpha",
     _api__image_grayscale,
     {0x1D1D1D40, 0x4C4C4C80, 0x969696FF, 0x000000FF, 0x00000000, 0x80808000}},
    {"a block loaded from memory, cut at the edge",
     [](int i) { return _api__image_load_sub_texture(i, 2, 1, 2, 1, two_pixels); },
     {0x10203040, 0xFF000080, 0x00FF00FF, 0x000000FF, 0x00000000, 0x01020304}},
    {"a block loaded from memory inside",
     [](int i) { return _api__image_load_sub_texture(i, 0, 1, 2, 1, two_pixels); },
     {0x10203040, 0xFF000080, 0x00FF00FF, 0x01020304, 0x05060708, 0x80808000}},
};

// One clock run: what is done to the clock first, how many fields then pass, and the time and
// running flag read after them.
struct clock_case {
    const char* what;
    std::function<void(int)> before;  // with the clock, before the fields
    int fields;
    double time;
    int running;
};

// From the numbers, 50 fields make one second, and add_clock(3) starts a clock at 3 s. A started
// clock counts from 0, so 50 fields give 1. Started, 25 fields, then stopped gives 0.5, and the 25
// fields after that add nothing. Continuing from 3 for 25 fields gives 3.5. With direction -1, 100
// fields count down 2 s, from 3 to 1.
const clock_case clock_cases[] = {
    {"a clock never started stands", [](int) {}, 50, 3, 0},
    {"a started clock counts from 0", [](int c) { _api__clock_start(c); }, 50, 1, 1},
    {"a stopped clock stands",
     [](int c) {
         // The fields stepped here come before the case's own fields, so this clock runs 25 fields
         // and then stands for 25.
         _api__clock_start(c);
         nuvhost::step_fields(25);
         _api__clock_stop(c);
     },
     25, 0.5, 0},
    {"a resumed clock goes on from its time", [](int c) { _api__clock_continue(c); }, 25, 3.5, 1},
    {"a clock of negative direction counts down",
     [](int c) {
         // The direction is set before the clock goes on, so the whole run counts down.
         _api__clock_set_direction(c, -1);
         _api__clock_continue(c);
     },
     100, 1, 1},
    {"a reset clock stands at 0", [](int c) { _api__clock_reset(c); }, 50, 0, 0},
};

}  // namespace

// Each case gets a fresh fixture, so no edit sees the pixels left by another.
BOOST_AUTO_TEST_CASE(image_functions_edit_the_pixels) {
    for (auto const& k : image_cases) {
        BOOST_TEST_CONTEXT(k.what) {
            image_fixture f;
            BOOST_TEST(k.call(f.image) == 1);
            BOOST_TEST(f.read() == k.expected, boost::test_tools::per_element());
            // Called after the pixels are read; a handle 1000 past the live one names no image,
            // and the call returns 0.
            BOOST_TEST(k.call(f.image + 1000) == 0);
        }
    }
}

// Once the host is told to fail a function by its name, the call returns 0 and the pixels must
// equal the earlier read.
BOOST_AUTO_TEST_CASE(an_image_edit_a_test_makes_fail_changes_nothing) {
    image_fixture f;
    pixels before = f.read();
    nuvhost::fail("_api__image_invert");
    BOOST_TEST(_api__image_invert(f.image) == 0);
    BOOST_TEST(f.read() == before, boost::test_tools::per_element());
    // Null pixel data is refused with 0.
    BOOST_TEST(_api__image_load_sub_texture(f.image, 0, 0, 1, 1, nullptr) == 0);
}

BOOST_AUTO_TEST_CASE(a_running_clock_moves_with_the_fields) {
    for (auto const& k : clock_cases) {
        BOOST_TEST_CONTEXT(k.what) {
            // No fixture here, so each case resets the host itself; the clock and the field count
            // then start afresh.
            nuvhost::reset();
            int clock = nuvhost::add_clock(3);
            k.before(clock);
            nuvhost::step_fields(k.fields);
            // Both start at -1, so a get that writes nothing cannot match any expected value.
            double seconds = -1;
            int running = -1;
            BOOST_TEST(_api__clock_get_time(clock, &seconds) == 1);
            BOOST_TEST(seconds == k.time, boost::test_tools::tolerance(1e-9));
            BOOST_TEST(_api__clock_get_running(clock, &running) == 1);
            BOOST_TEST(running == k.running);
        }
    }
    // Leaves the host empty for the tests after this one.
    nuvhost::reset();
}
