// The scene as a picture: shown containers found through active parents, placed by the
// positions and scalings above them, each text written at its place (with its box when asked),
// what clipping containers show cut off at their regions, texts that no XML reader would take
// made safe, and the contact sheet of a sequence.
#include <boost/test/unit_test.hpp>

#include "nuv/host.h"
#include "nuv/scene_picture.hpp"
#include "nuv/stand_in.hpp"

#include <string>
#include <vector>

namespace {

struct picture_fixture {
    int scene = -1;
    picture_fixture() {
        nuvhost::reset();
        scene = nuvhost::add_scene("main");
    }
    ~picture_fixture() { nuvhost::reset(); }

    int add(int parent, std::string const& name, std::string const& text = "") {
        const int c = nuvhost::add_container(parent, name);
        if (!text.empty()) nuvhost::set_text_field(nuvhost::add_geometry(c, "Text"), "text", text);
        return c;
    }
    static void place(int c, float x, float y) {
        _api__set_position(_api__get_objectid_from_id(c, "TRANSFORMATION*POSITION", 3), x, y, 0);
    }
    static void scale(int c, float x, float y) {
        _api__set_scaling(_api__get_objectid_from_id(c, "TRANSFORMATION*SCALING", 5), x, y, 1);
    }
    static std::string svg(nuvhost::picture_options const& options = boxed()) {
        const nuvhost::scene_picture picture = nuvhost::take_picture(options);
        return nuvhost::svg_document(picture, picture.area, options);
    }
    static nuvhost::picture_options boxed() {
        nuvhost::picture_options options;
        options.boxes = true;
        return options;
    }
    static std::vector<std::string> shown_names() {
        std::vector<std::string> names;
        for (nuvhost::shown_shape const& shape : nuvhost::shown_shapes()) names.push_back(shape.name);
        return names;
    }
};

bool holds(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scene_picture, picture_fixture)

BOOST_AUTO_TEST_CASE(an_elements_text_is_drawn_at_its_scene_position_with_its_box) {
    // Root at (100, 50) scaled twice across; Group 10 along inside it, Label at (5, 3) in Group.
    const int root = add(scene, "Root");
    place(root, 100, 50);
    scale(root, 2, 1);
    const int group = add(root, "Group");
    place(group, 10, 0);
    const int label = add(group, "Label", "ACME");
    place(label, 5, 3);

    // Label's (0, 0) lies at 100 + 2 * (10 + 5) = 130 across and 53 up; its 40-unit text is
    // 80 wide there. y is drawn negated, the baseline a quarter of the line up.
    const std::vector<nuvhost::shown_shape> shapes = nuvhost::shown_shapes();
    BOOST_REQUIRE_EQUAL(shapes.size(), 1u);
    BOOST_TEST(shapes[0].container == label);
    BOOST_TEST(shapes[0].origin[0] == 130.f);
    BOOST_TEST(shapes[0].origin[1] == 53.f);
    BOOST_TEST(shapes[0].high[0] == 210.f);
    BOOST_TEST(shapes[0].high[1] == 73.f);
    const std::string document = svg();
    BOOST_TEST(holds(document,
                     "<text x=\"130\" y=\"-58\" font-size=\"16\" textLength=\"80\" "
                     "lengthAdjust=\"spacingAndGlyphs\">ACME</text>"),
               document);
    BOOST_TEST(holds(document, "<rect x=\"130\" y=\"-73\" width=\"80\" height=\"20\""), document);
    // The frame: the shape with a margin of 10, one unit to a pixel.
    BOOST_TEST(holds(document, "width=\"100\" height=\"40\" viewBox=\"120 -83 100 40\""), document);
}

BOOST_AUTO_TEST_CASE(only_active_containers_under_active_parents_that_draw_something_are_shown) {
    const int designs = add(scene, "Designs");
    add(designs, "template", "hidden with its parent");
    _api__container_set_active(designs, 0);
    const int ticker = add(scene, "Ticker");
    add(ticker, "off", "inactive itself");
    _api__container_set_active(nuvhost::children_of(ticker)[0], 0);
    nuvhost::add_geometry(add(ticker, "empty text"), "Text");
    const float region[6] = {-250, 0, 0, 250, 20, 0};
    const int marked = add(ticker, "region");
    nuvhost::set_bounding_box(marked, region);
    add(ticker, "shown", "hello");

    BOOST_TEST(shown_names() == (std::vector<std::string>{"region", "shown"}), boost::test_tools::per_element());
    const std::string document = svg();
    BOOST_TEST(!holds(document, "hidden with its parent"));
    BOOST_TEST(!holds(document, "inactive itself"));
    BOOST_TEST(holds(document, "<title>region #"));
    BOOST_TEST(holds(document, "<rect x=\"-250\" y=\"-20\" width=\"500\" height=\"20\""), document);
    BOOST_TEST(holds(document, ">hello</text>"));
}

BOOST_AUTO_TEST_CASE(each_line_of_a_text_is_drawn_a_line_lower) {
    const int note = add(scene, "Note", "one\nthree");
    scale(note, 1, 2);
    const std::string document = svg();
    // Lines 20 units high, scaled by 2 upward: baselines at 10 and -30.
    BOOST_TEST(holds(document, "<text x=\"0\" y=\"-10\" font-size=\"32\" textLength=\"30\""), document);
    BOOST_TEST(holds(document, "<text x=\"0\" y=\"30\" font-size=\"32\" textLength=\"50\""), document);
    BOOST_TEST(holds(document, "<rect x=\"0\" y=\"-40\" width=\"50\" height=\"80\""), document);
}

// Every byte value, alone between two letters, in a text and in a container's name: the markup
// characters as references, TAB and the printable ones as themselves, LF starting a new line of
// the text, and every other control byte, DEL and a byte that starts no UTF-8 sequence as U+FFFD
// (in a text, NUL ends the text field before that).
BOOST_AUTO_TEST_CASE(every_byte_value_is_drawn_as_xml_allows) {
    const std::string replacement = "\xEF\xBF\xBD";
    for (unsigned byte = 0; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const char c = static_cast<char>(byte);
            std::string drawn;
            switch (c) {
            case '&': drawn = "&amp;"; break;
            case '<': drawn = "&lt;"; break;
            case '>': drawn = "&gt;"; break;
            case '"': drawn = "&quot;"; break;
            default: drawn = byte == '\t' || (byte >= 0x20 && byte < 0x7F) ? std::string(1, c) : replacement;
            }
            nuvhost::reset();
            scene = nuvhost::add_scene("main");
            add(scene, "n" + std::string(1, c) + "m", "x" + std::string(1, c) + "y");
            const std::string document = svg();
            if (c == '\0') {
                // A text field is a C string: it ends at the NUL.
                BOOST_TEST(holds(document, "lengthAdjust=\"spacingAndGlyphs\">x</text>"), document);
            } else if (c == '\n') {
                BOOST_TEST(holds(document, "lengthAdjust=\"spacingAndGlyphs\">x</text>"), document);
                BOOST_TEST(holds(document, "lengthAdjust=\"spacingAndGlyphs\">y</text>"), document);
            } else {
                BOOST_TEST(holds(document, "lengthAdjust=\"spacingAndGlyphs\">x" + drawn + "y</text>"), document);
            }
            // A name has no lines: LF is replaced there too.
            BOOST_TEST(holds(document, "<title>n" + (c == '\n' ? replacement : drawn) + "m #"), document);
            // Nothing else of the byte reaches the document.
            for (char d : document) {
                const auto u = static_cast<unsigned char>(d);
                BOOST_TEST((u >= 0x20 || u == '\n' || u == '\t'), "byte " << unsigned(u) << " in the document");
                if (u < 0x20 && u != '\n' && u != '\t') break;
            }
        }
    }
}

BOOST_AUTO_TEST_CASE(texts_are_escaped_and_bytes_that_are_no_utf8_replaced) {
    const struct {
        std::string text, drawn;
    } rows[] = {
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},      // UTF-8 stays
        {"x\xFFy", "x\xEF\xBF\xBDy"},                                  // a stray byte
        {"x\xC3", "x\xEF\xBF\xBD"},                                    // cut short
        {"x\xC0\xAFy", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},                  // overlong
        {"x\xE0\x80\xAFy", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},  // overlong, 3 bytes
        {"x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},  // a surrogate
        {"bell\x07"
         "end\r",
         "bell\xEF\xBF\xBD"
         "end\xEF\xBF\xBD"},  // control bytes
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.drawn) {
            nuvhost::reset();
            scene = nuvhost::add_scene("main");
            add(scene, "<name>", row.text);
            const std::string document = svg();
            BOOST_TEST(holds(document, "lengthAdjust=\"spacingAndGlyphs\">" + row.drawn + "</text>"), document);
            BOOST_TEST(holds(document, "<title>&lt;name&gt; #"));
        }
    }
}

BOOST_AUTO_TEST_CASE(pictures_of_a_sequence_share_a_frame_and_an_empty_scene_says_so) {
    const int mover = add(scene, "Mover", "ab");
    const nuvhost::scene_picture before = nuvhost::take_picture();
    place(mover, 100, 0);
    nuvhost::step_fields(3);
    const nuvhost::scene_picture after = nuvhost::take_picture();
    BOOST_TEST(after.field == 3);
    nuvhost::picture_area frame;
    frame.add(before.area);
    frame.add(after.area);
    BOOST_TEST(frame.low[0] == 0.f);
    BOOST_TEST(frame.high[0] == 120.f);
    const std::string first = nuvhost::svg_document(before, frame), second = nuvhost::svg_document(after, frame);
    BOOST_TEST(holds(first, "viewBox=\"-10 -30 140 40\""), first);
    BOOST_TEST(holds(second, "viewBox=\"-10 -30 140 40\""), second);
    BOOST_TEST(holds(second, "<title>field 3</title>"));
    BOOST_TEST(holds(second, "<text x=\"100\" y=\"-5\""), second);

    _api__container_set_active(mover, 0);
    const std::string empty = svg();
    BOOST_TEST(holds(empty, ">nothing is shown</text>"), empty);
}

BOOST_AUTO_TEST_CASE(boxes_are_drawn_only_when_asked) {
    add(scene, "Label", "ACME");
    const std::string plain = svg(nuvhost::picture_options()), boxed_picture = svg();
    BOOST_TEST(!holds(plain, "stroke="), plain);
    BOOST_TEST(holds(plain, ">ACME</text>"), plain);
    BOOST_TEST(holds(boxed_picture, "<rect x=\"0\" y=\"-20\" width=\"40\" height=\"20\" fill=\"none\" stroke="),
               boxed_picture);
}

// A ticker's region 100 across clips its elements; inside it a second clipping container clips
// further. Each shape is drawn inside the clip paths of all regions above it; what lies wholly
// outside a region is left out, and the picture's area is what shows.
BOOST_AUTO_TEST_CASE(what_a_clipping_container_shows_is_cut_off_at_its_region) {
    const int ticker = add(scene, "Ticker");
    const float region[6] = {-50, 0, 0, 50, 20, 0};
    nuvhost::set_bounding_box(ticker, region);
    const int across = add(ticker, "across", "overhanging");  // 110 wide from -80: cut on both sides
    place(across, -80, 0);
    const int outside = add(ticker, "outside", "far");
    place(outside, 60, 0);
    const int inner = add(ticker, "inner");
    const float small[6] = {0, 0, 0, 10, 20, 0};
    nuvhost::set_bounding_box(inner, small);
    const int word = add(inner, "word", "nested");
    place(word, 5, 0);
    const int beyond = add(inner, "beyond", "x");  // inside the ticker, outside the inner region
    place(beyond, 30, 0);

    nuvhost::picture_options options;
    options.clipping = {ticker, inner};
    const nuvhost::scene_picture picture = nuvhost::take_picture(options);
    std::vector<std::string> names;
    for (nuvhost::shown_shape const& shape : picture.shapes) names.push_back(shape.name);
    BOOST_TEST(names == (std::vector<std::string>{"Ticker", "across", "inner", "word"}),
               boost::test_tools::per_element());
    BOOST_REQUIRE_EQUAL(picture.regions.size(), 2u);
    BOOST_TEST(picture.regions[1].low[0] == 0.f);
    BOOST_TEST(picture.regions[1].high[0] == 10.f);
    BOOST_TEST(picture.area.low[0] == -50.f);
    BOOST_TEST(picture.area.high[0] == 50.f);

    const std::string document = nuvhost::svg_document(picture, picture.area, options);
    BOOST_TEST(holds(document, "<clipPath id=\"clip-0\"><rect x=\"-50\" y=\"-20\" width=\"100\" height=\"20\"/>"),
               document);
    BOOST_TEST(holds(document, "<g clip-path=\"url(#clip-0)\"><g><title>across #"), document);
    BOOST_TEST(holds(document, "<g clip-path=\"url(#clip-0)\"><g clip-path=\"url(#clip-1)\"><g><title>word #"),
               document);
    BOOST_TEST(holds(document, ">nested</text>\n</g></g></g>"), document);
    BOOST_TEST(!holds(document, ">far</text>"), document);
    BOOST_TEST(holds(document, "viewBox=\"-60 -30 120 40\""), document);

    // Without clipping everything shows, and nothing is cut off.
    const std::string unclipped = svg(nuvhost::picture_options());
    BOOST_TEST(holds(unclipped, ">far</text>"), unclipped);
    BOOST_TEST(!holds(unclipped, "clip-path"), unclipped);
}

BOOST_AUTO_TEST_CASE(a_contact_sheet_stacks_the_pictures_each_with_clip_paths_of_its_own) {
    const int ticker = add(scene, "Ticker");
    const float region[6] = {0, 0, 0, 100, 20, 0};
    nuvhost::set_bounding_box(ticker, region);
    const int mover = add(ticker, "Mover", "ab");
    nuvhost::picture_options options;
    options.clipping = {ticker};
    std::vector<nuvhost::scene_picture> pictures;
    nuvhost::picture_area frame;
    for (int step = 0; step < 3; ++step) {
        place(mover, 30.f * static_cast<float>(step), 0);
        nuvhost::step_fields(5);
        pictures.push_back(nuvhost::take_picture(options));
        frame.add(pictures.back().area);
    }
    const std::string sheet = nuvhost::contact_sheet(pictures, frame, options);
    // Three rows of 40 (the frame with its margin), two units apart, beside a column of labels.
    BOOST_TEST(holds(sheet, "width=\"210\" height=\"124\" viewBox=\"0 0 210 124\""), sheet);
    const char* rows[] = {"y=\"0\"", "y=\"42\"", "y=\"84\""};
    const char* fields[] = {"field 5", "field 10", "field 15"};
    for (int i = 0; i < 3; ++i) {
        BOOST_TEST(holds(sheet, std::string("<svg x=\"90\" ") + rows[i] +
                                    " width=\"120\" height=\"40\" viewBox=\"-10 -30 120 40\">"),
                   sheet);
        BOOST_TEST(holds(sheet, std::string(">") + fields[i] + "</text>"), sheet);
        const std::string id = "p" + std::to_string(i + 1) + "-clip-0";
        BOOST_TEST(holds(sheet, "<clipPath id=\"" + id + "\">"), sheet);
        BOOST_TEST(holds(sheet, "<g clip-path=\"url(#" + id + ")\">"), sheet);
    }
    BOOST_TEST(holds(sheet, "<text x=\"60\" y=\"-5\""), sheet);  // the mover in the last row
}

BOOST_AUTO_TEST_SUITE_END()
