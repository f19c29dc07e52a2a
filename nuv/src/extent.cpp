// What a container covers (see extent.hpp). Host thread only.
#include "extent.hpp"

#include "host_state.hpp"

#include <algorithm>

namespace nuvhost {

// Counts lines and the longest line in characters, skipping UTF-8 continuation bytes. For example,
// "ab\ncde" gives 2 lines with a longest of 3, so low is (0, -text_line_height, 0) and high is (3
// * text_advance, text_line_height, 0). An empty text, or one of only newlines, has no extent.
extent text_extent(std::string const& text) {
    std::size_t lines = 1, longest = 0, in_line = 0;
    for (char ch : text) {
        if (ch == '\n') {
            ++lines;
            in_line = 0;
        } else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            longest = std::max(longest, ++in_line);
        }
    }
    extent e;
    if (longest == 0) return e;
    const float lo[3] = {0, 0.0f - static_cast<float>(lines - 1) * text_line_height, 0};
    const float hi[3] = {static_cast<float>(longest) * text_advance, text_line_height, 0};
    e.add(lo, hi);
    return e;
}

// Starts from the container's own box or its Text geometry's text. It then adds each active
// child's extent, scaled and moved by that child's scaling and position.
extent extent_of(int container) {
    extent e;
    object* c = find(container, kind::container);
    if (!c) return e;
    if (c->has_box) {
        e.add(c->box, c->box + 3);
    } else if (object* g = find(c->geometry, kind::geometry); g && g->inst && g->inst->plugin == "Text") {
        plugin_entry* text = find_entry("Text");
        if (field_info const* f = text ? field_by_name(text->info, "text") : nullptr)
            e = text_extent(g->inst->texts[f->byte_offset]);
    }
    for (int child : c->children) {
        object* k = find(child, kind::container);
        if (!k || !k->active) continue;
        const extent inner = extent_of(child);
        if (!inner.any) continue;
        float const* scale = host().objects.at(k->scaling).xyz;
        float const* at = host().objects.at(k->position).xyz;
        float lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            const float a = inner.low[i] * scale[i] + at[i], b = inner.high[i] * scale[i] + at[i];
            // Taking min and max keeps the corners ordered when a negative scale swaps them.
            lo[i] = std::min(a, b);
            hi[i] = std::max(a, b);
        }
        e.add(lo, hi);
    }
    return e;
}

}  // namespace nuvhost
