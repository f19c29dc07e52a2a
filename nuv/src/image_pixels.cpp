/*
 * Moves an image's pixels between the per-pixel values stored on the image object and a dense
 * pixel_grid, and edits that grid in memory. read_pixels sizes the grid from "image_size" and
 * reads one stored value per pixel. The edit functions touch only the grid, and write_pixels
 * stores every grid pixel back under its key. An edit therefore reaches the image only through
 * read, edit and write, in that order. channel() and packed() are the two sides of the RGBA word
 * layout, red in the top byte.
 */
#include "image_pixels.hpp"

#include "value_store.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace nuvhost {
namespace {

int channel(std::uint32_t pixel, int index) {
    // Index 0 is red (shift 24) and 3 is alpha (shift 0); for 0x11223344, index 1 gives 0x22.
    return static_cast<int>((pixel >> (24 - 8 * index)) & 0xFF);
}

std::uint32_t packed(int r, int g, int b, int a) {
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | static_cast<std::uint32_t>(a);
}

int to_byte(float v) {
    // Clamps, then rounds to the nearest byte: 0.5 gives 127.5, which rounds to 128; -1 gives 0
    // and 2 gives 255.
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

std::string pixel_key(int x, int y) {
    return "image_pixel" + key_suffix({std::to_string(x), std::to_string(y)});
}

}  // namespace

pixel_grid read_pixels(object& image) {
    static const std::vector<stored_value> none;
    std::vector<stored_value> const& size = read_values(image, "image_size", none);
    pixel_grid grid;
    // A negative stored size becomes 0, which leaves an empty grid and skips the loops.
    grid.width = std::max(0, static_cast<int>(number_at(size, 0)));
    grid.height = std::max(0, static_cast<int>(number_at(size, 1)));
    grid.pixels.assign(static_cast<std::size_t>(grid.width) * grid.height, 0);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            grid.at(x, y) = static_cast<std::uint32_t>(static_cast<std::int32_t>(value_of(image, pixel_key(x, y), 0)));
    return grid;
}

// Stored as the signed word the pixel pair's int gives back.
void write_pixels(object& image, pixel_grid const& grid) {
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            // Writes every pixel within the grid's size, including pixels that are 0; "image_size"
            // itself is not written here.
            std::uint32_t p = grid.pixels[static_cast<std::size_t>(y) * grid.width + x];
            write_values(image, pixel_key(x, y), {number_value(static_cast<std::int32_t>(p))});
        }
}

void invert_pixels(pixel_grid& grid) {
    // XOR with 0xFFFFFF00 turns each colour byte b into 255 - b and leaves the low alpha byte
    // alone.
    for (auto& p : grid.pixels) p ^= 0xFFFFFF00u;
}

void flip_pixels(pixel_grid& grid, bool horizontal) {
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            // With width 4, mirrored horizontally, x 0 pairs with 3 and x 1 with 2; the middle
            // column of an odd width maps to itself, and the strict test below skips it.
            int mx = horizontal ? grid.width - 1 - x : x, my = horizontal ? y : grid.height - 1 - y;
            // Each pair once: the pixel before its mirror image in the grid's order.
            if (my * grid.width + mx > y * grid.width + x) std::swap(grid.at(x, y), grid.at(mx, my));
        }
}

void clear_pixels(pixel_grid& grid, float r, float g, float b, float a) {
    std::fill(grid.pixels.begin(), grid.pixels.end(), packed(to_byte(r), to_byte(g), to_byte(b), to_byte(a)));
}

void blur_pixels(pixel_grid& grid, int radius) {
    if (radius < 1) return;
    // Sums are read from the untouched grid, so already blurred pixels never feed the ones after
    // them.
    pixel_grid blurred = grid;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            long sums[4] = {0, 0, 0, 0};
            long n = 0;
            // The window is cut at the edges: a corner pixel with radius 1 averages only 4 pixels,
            // and n counts them.
            for (int v = std::max(0, y - radius); v <= std::min(grid.height - 1, y + radius); ++v)
                for (int u = std::max(0, x - radius); u <= std::min(grid.width - 1, x + radius); ++u, ++n)
                    for (int c = 0; c < 4; ++c) sums[c] += channel(grid.at(u, v), c);
            int mean[4];
            // Adding n/2 rounds to the nearest value, so a sum of 5 over 2 pixels gives 3; n is at
            // least 1 because the window always holds the pixel itself.
            for (int c = 0; c < 4; ++c) mean[c] = static_cast<int>((sums[c] + n / 2) / n);
            blurred.at(x, y) = packed(mean[0], mean[1], mean[2], mean[3]);
        }
    grid = std::move(blurred);
}

void grayscale_pixels(pixel_grid& grid) {
    for (auto& p : grid.pixels) {
        // Pure red (255, 0, 0) gives 0.299 * 255 = 76.245, which rounds to 76.
        int luma = static_cast<int>(std::lround(0.299 * channel(p, 0) + 0.587 * channel(p, 1) + 0.114 * channel(p, 2)));
        p = packed(luma, luma, luma, channel(p, 3));
    }
}

void load_pixels(pixel_grid& grid, int x, int y, int width, int height, const unsigned char* data) {
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            // Rows of data are width * 4 bytes with no padding; a pixel that is clipped still
            // keeps its offset, so clipping does not shift the rest.
            const unsigned char* p = data + (static_cast<std::size_t>(v) * width + u) * 4;
            if (x + u >= 0 && x + u < grid.width && y + v >= 0 && y + v < grid.height)
                grid.at(x + u, y + v) = packed(p[0], p[1], p[2], p[3]);
        }
}

}  // namespace nuvhost
