// An image's pixels as the host keeps them: one value a pixel under "image_pixel[X,Y]" (the key
// of the get_/set_image_pixel pair), red in the word's top byte, then green, blue and alpha,
// within the image's size ("image_size"); and the edits the image functions make to them.
// Host thread only.
#pragma once

#include "scene_object.hpp"

#include <cstdint>
#include <vector>

namespace nuvhost {

// The pixels of an image, row by row from (0, 0); a pixel never set is 0.
struct pixel_grid {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

pixel_grid read_pixels(object& image);
void write_pixels(object& image, pixel_grid const& grid);

// Each colour byte becomes 255 minus itself; alpha stays.
void invert_pixels(pixel_grid& grid);
// Mirrored left to right when horizontal, else top to bottom.
void flip_pixels(pixel_grid& grid, bool horizontal);
// Every pixel the colour (channels from 0 to 1, rounded to bytes and held within them).
void clear_pixels(pixel_grid& grid, float r, float g, float b, float a);
// Each channel the mean over the square of the radius around the pixel, as far as the image
// reaches; a radius below 1 changes nothing.
void blur_pixels(pixel_grid& grid, int radius);
// Each pixel's colour bytes its luma (0.299 red, 0.587 green, 0.114 blue, rounded); alpha stays.
void grayscale_pixels(pixel_grid& grid);
// The width x height pixels of data (4 bytes a pixel: red, green, blue, alpha) written from
// (x, y) on; what falls outside the image is left out.
void load_pixels(pixel_grid& grid, int x, int y, int width, int height, const unsigned char* data);

}  // namespace nuvhost
