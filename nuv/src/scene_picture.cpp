// The scene as SVG: the shown containers are found by walking every scene from its top-level
// containers, carrying each container's place and scale down to its children the way bounding
// boxes are measured, and the clipping regions above them; each is drawn in scene units with y
// negated, so that the numbers in the document are the scene's own.
#include "nuv/scene_picture.hpp"

#include "nuv/stand_in.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace nuvhost {
namespace {

// A text line stands on its box's lower quarter, its letters 0.8 of the line high, stretched to
// the advance the host measures.
const float baseline_raise = text_line_height / 4;
const float font_size = text_line_height * 0.8f;
const float margin = 10;

// Maps a container's own coordinates to the scene's.
struct placement {
    float origin[2] = {0, 0};
    float scale[2] = {1, 1};

    placement inside(int container) const {
        const std::vector<float> at = position_of(container), by = scaling_of(container);
        placement p;
        for (int i = 0; i < 2; ++i) {
            p.origin[i] = origin[i] + at[i] * scale[i];
            p.scale[i] = scale[i] * by[i];
        }
        return p;
    }
};

// The part of a box that lies within every region of a stack; empty when none of it does.
picture_area visible_part(float const low[2], float const high[2], std::vector<picture_area> const& regions,
                          std::vector<std::size_t> const& within) {
    picture_area part;
    part.add(low, high);
    for (std::size_t region : within) {
        for (int i = 0; i < 2; ++i) {
            part.low[i] = std::max(part.low[i], regions[region].low[i]);
            part.high[i] = std::min(part.high[i], regions[region].high[i]);
        }
    }
    if (part.low[0] > part.high[0] || part.low[1] > part.high[1]) part.empty = true;
    return part;
}

// Adds the shown shapes of the container and the containers inside it, and the regions that clip
// them; `within` holds the regions of the containers above.
void collect(int container, placement const& outer, picture_options const& options, std::vector<std::size_t> within,
             scene_picture& picture) {
    if (!is_active(container)) return;
    const placement own = outer.inside(container);
    const std::vector<float> box = own_box_of(container);
    if (!box.empty()) {
        shown_shape shape;
        shape.container = container;
        shape.name = name_of(container);
        const int geometry = geometry_of(container);
        if (geometry >= 0) shape.text = text_field(geometry, "text");
        for (int i = 0; i < 2; ++i) {
            shape.origin[i] = own.origin[i];
            shape.scale[i] = own.scale[i];
            const float a = own.origin[i] + box[i] * own.scale[i], b = own.origin[i] + box[i + 3] * own.scale[i];
            shape.low[i] = std::min(a, b);
            shape.high[i] = std::max(a, b);
        }
        shape.clipped_by = within;
        const picture_area shown = visible_part(shape.low, shape.high, picture.regions, within);
        if (!shown.empty) {
            picture.area.add(shown);
            shape.clips = options.clipping.count(container) != 0;
            if (shape.clips) {
                picture.regions.push_back(shown);
                within.push_back(picture.regions.size() - 1);
            }
            picture.shapes.push_back(shape);
        } else if (options.clipping.count(container) != 0) {
            return;  // a region outside its own regions shows nothing
        }
    }
    for (int child : children_of(container)) collect(child, own, options, within, picture);
}

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value == 0 ? 0.0 : static_cast<double>(value));
    return text;
}

// The length of the valid UTF-8 sequence at the start of s (1 to 4), 0 when it is not one.
std::size_t utf8_sequence(std::string const& s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u; };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4) return 0;
    unsigned code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF)
        return 0;
    return length;
}

// Text for XML character data and attribute values: markup characters escaped, and bytes that
// are no valid UTF-8, or characters XML does not allow, replaced by U+FFFD.
std::string xml_text(std::string const& s) {
    std::string out;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t length = utf8_sequence(s, at);
        const unsigned char c = static_cast<unsigned char>(s[at]);
        if (length == 0 || (c < 0x20 && c != '\t') || c == 0x7F) {
            out += "\xEF\xBF\xBD";
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.append(s, at, length);
        }
        at += length;
    }
    return out;
}

std::size_t characters(std::string const& line) {
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string rect(picture_area const& area) {
    return "x=\"" + number(area.low[0]) + "\" y=\"" + number(-area.high[1]) + "\" width=\"" +
           number(area.high[0] - area.low[0]) + "\" height=\"" + number(area.high[1] - area.low[1]) + "\"";
}

// One shape, inside the clip paths of its regions (their ids start with `prefix`); its region
// band when it clips, its box when boxes are asked for, and its text.
void draw(std::ostream& out, shown_shape const& shape, picture_options const& options, std::string const& prefix) {
    for (std::size_t region : shape.clipped_by) out << "<g clip-path=\"url(#" << prefix << "clip-" << region << ")\">";
    out << "<g><title>" << xml_text(shape.name.empty() ? "(nameless)" : shape.name) << " #" << shape.container
        << "</title>\n";
    picture_area box;
    box.add(shape.low, shape.high);
    if (shape.clips) out << "  <rect " << rect(box) << " fill=\"#e6edf5\"/>\n";
    if (options.boxes) out << "  <rect " << rect(box) << " fill=\"none\" stroke=\"#7a9cc6\" stroke-width=\"1\"/>\n";
    std::istringstream lines(shape.text);
    std::string line;
    for (int index = 0; std::getline(lines, line); ++index) {
        const std::size_t count = characters(line);
        if (count == 0) continue;
        const float baseline = shape.origin[1] + (baseline_raise - text_line_height * index) * shape.scale[1];
        out << "  <text x=\"" << number(shape.origin[0]) << "\" y=\"" << number(-baseline) << "\" font-size=\""
            << number(font_size * std::fabs(shape.scale[1])) << "\" textLength=\""
            << number(static_cast<float>(count) * text_advance * std::fabs(shape.scale[0]))
            << "\" lengthAdjust=\"spacingAndGlyphs\">" << xml_text(line) << "</text>\n";
    }
    out << "</g>";
    for (std::size_t i = 0; i < shape.clipped_by.size(); ++i) out << "</g>";
    out << "\n";
}

// The frame with its margin.
picture_area framed(picture_area const& frame) {
    picture_area shown = frame;
    if (shown.empty) {
        const float low[2] = {0, 0}, high[2] = {200, text_line_height};
        shown.add(low, high);
    }
    for (int i = 0; i < 2; ++i) {
        shown.low[i] -= margin;
        shown.high[i] += margin;
    }
    return shown;
}

// What a picture shows, on white, in the frame: its clip paths, then its shapes.
void draw_picture(std::ostream& out, scene_picture const& picture, picture_area const& frame,
                  picture_options const& options, std::string const& prefix) {
    out << "<rect " << rect(frame) << " fill=\"white\"/>\n";
    if (!picture.regions.empty()) {
        out << "<defs>\n";
        for (std::size_t i = 0; i < picture.regions.size(); ++i)
            out << "  <clipPath id=\"" << prefix << "clip-" << i << "\"><rect " << rect(picture.regions[i])
                << "/></clipPath>\n";
        out << "</defs>\n";
    }
    if (picture.shapes.empty())
        out << "<text x=\"" << number(frame.low[0] + margin) << "\" y=\""
            << number(-frame.low[1] - margin - baseline_raise) << "\" font-size=\"" << number(font_size)
            << "\" fill=\"#888\">nothing is shown</text>\n";
    for (shown_shape const& shape : picture.shapes) draw(out, shape, options, prefix);
}

std::string view_box(picture_area const& frame) {
    return number(frame.low[0]) + " " + number(-frame.high[1]) + " " + number(frame.high[0] - frame.low[0]) + " " +
           number(frame.high[1] - frame.low[1]);
}

const char svg_opening[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";

}  // namespace

void picture_area::add(float const low_corner[2], float const high_corner[2]) {
    for (int i = 0; i < 2; ++i) {
        low[i] = empty ? low_corner[i] : std::min(low[i], low_corner[i]);
        high[i] = empty ? high_corner[i] : std::max(high[i], high_corner[i]);
    }
    empty = false;
}

void picture_area::add(picture_area const& other) {
    if (!other.empty) add(other.low, other.high);
}

std::vector<shown_shape> shown_shapes() {
    scene_picture picture;
    for (int scene : scenes())
        for (int container : children_of(scene)) collect(container, placement(), picture_options(), {}, picture);
    return picture.shapes;
}

scene_picture take_picture(picture_options const& options) {
    scene_picture picture;
    for (int scene : scenes())
        for (int container : children_of(scene)) collect(container, placement(), options, {}, picture);
    picture.field = retrace_counter();
    return picture;
}

std::string svg_document(scene_picture const& picture, picture_area const& frame, picture_options const& options) {
    const picture_area shown = framed(frame);
    const float width = shown.high[0] - shown.low[0], height = shown.high[1] - shown.low[1];
    std::ostringstream out;
    out << svg_opening << " width=\"" << number(width) << "\" height=\"" << number(height) << "\" viewBox=\""
        << view_box(shown) << "\" font-family=\"monospace\">\n"
        << "<title>field " << picture.field << "</title>\n";
    draw_picture(out, picture, shown, options, "");
    out << "</svg>\n";
    return out.str();
}

std::string contact_sheet(std::vector<scene_picture> const& pictures, picture_area const& frame,
                          picture_options const& options) {
    // A column of labels on the left, the pictures to its right, a line between two pictures.
    const float label_width = 90, rule = 2;
    const picture_area shown = framed(frame);
    const float width = shown.high[0] - shown.low[0], height = shown.high[1] - shown.low[1];
    const float row = height + rule;
    const float sheet_height = pictures.empty() ? height : row * static_cast<float>(pictures.size()) - rule;
    std::ostringstream out;
    out << svg_opening << " width=\"" << number(label_width + width) << "\" height=\"" << number(sheet_height)
        << "\" viewBox=\"0 0 " << number(label_width + width) << " " << number(sheet_height)
        << "\" font-family=\"monospace\">\n"
        << "<title>" << pictures.size() << " pictures</title>\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << number(label_width + width) << "\" height=\"" << number(sheet_height)
        << "\" fill=\"#c8c8c8\"/>\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const float top = row * static_cast<float>(i);
        out << "<g><title>field " << pictures[i].field << "</title>\n"
            << "<rect x=\"0\" y=\"" << number(top) << "\" width=\"" << number(label_width) << "\" height=\""
            << number(height) << "\" fill=\"#f4f4f4\"/>\n"
            << "<text x=\"" << number(margin) << "\" y=\"" << number(top + height / 2 + font_size / 3)
            << "\" font-size=\"" << number(font_size * 0.8f) << "\" fill=\"#555\">field " << pictures[i].field
            << "</text>\n"
            << "<svg x=\"" << number(label_width) << "\" y=\"" << number(top) << "\" width=\"" << number(width)
            << "\" height=\"" << number(height) << "\" viewBox=\"" << view_box(shown) << "\">\n";
        draw_picture(out, pictures[i], shown, options, "p" + std::to_string(i + 1) + "-");
        out << "</svg>\n</g>\n";
    }
    out << "</svg>\n";
    return out.str();
}

}  // namespace nuvhost
