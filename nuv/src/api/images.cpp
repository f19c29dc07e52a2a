// The host interface by hand: the edits of an image's pixels (invert, flip, clear, blur, grey,
// a block of pixels loaded from memory). Host thread only.
#include "nuv/host.h"

#include "host_hand.hpp"
#include "host_state.hpp"
#include "image_pixels.hpp"

using namespace nuvhost;

namespace {

// Reads the image's pixels, lets the edit change them and writes them back; 0 when the handle
// names no image or a test made the function fail.
template <class Edit>
int edit_pixels(const char* function, int image, Edit&& edit) {
    object* i = find(image, kind::image);
    if (!i || failing(function)) return 0;
    pixel_grid grid = read_pixels(*i);
    edit(grid);
    write_pixels(*i, grid);
    return 1;
}

}  // namespace

namespace nuvhost::hand {

int _api__image_invert(int image) {
    return edit_pixels("_api__image_invert", image, [](pixel_grid& g) { invert_pixels(g); });
}

int _api__image_flip(int image, int horizontal) {
    return edit_pixels("_api__image_flip", image, [&](pixel_grid& g) { flip_pixels(g, horizontal != 0); });
}

int _api__image_clear(int image, float r, float g, float b, float a) {
    return edit_pixels("_api__image_clear", image, [&](pixel_grid& grid) { clear_pixels(grid, r, g, b, a); });
}

int _api__image_blur(int image, int radius) {
    return edit_pixels("_api__image_blur", image, [&](pixel_grid& g) { blur_pixels(g, radius); });
}

int _api__image_grayscale(int image) {
    return edit_pixels("_api__image_grayscale", image, [](pixel_grid& g) { grayscale_pixels(g); });
}

// data: width x height pixels of 4 bytes (red, green, blue, alpha), row by row.
int _api__image_load_sub_texture(int image, int x, int y, int width, int height, const void* data) {
    if (!data || width < 0 || height < 0) return 0;
    return edit_pixels("_api__image_load_sub_texture", image, [&](pixel_grid& g) {
        load_pixels(g, x, y, width, height, static_cast<const unsigned char*>(data));
    });
}

}  // namespace nuvhost::hand
