// soul::buffer_range: a view of bytes (pointer and length) passed to writes and to received
// data; it never owns them. A value type; any thread.
#pragma once

namespace soul {

struct buffer_range {
    buffer_range() : data(nullptr), length(0) {}
    buffer_range(const char* bytes, unsigned count) : data(bytes), length(count) {}

    const char* data;
    unsigned length;
};

}  // namespace soul
