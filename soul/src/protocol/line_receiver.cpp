#include "soul/protocol/line_receiver.hpp"

#include <cstring>

namespace soul {

line_receiver::line_receiver() : line_receiver('\n') {}

line_receiver::line_receiver(char line_delimiter) : delimiter(line_delimiter), strip_cr(line_delimiter == '\n') {}

void line_receiver::received_data_added_to_buffer() {
    for (;;) {
        const unsigned unread = fill - read_offset;
        if (unread == 0) return;
        const char* start = receive_buffer.data() + read_offset;
        const void* found = std::memchr(start, static_cast<unsigned char>(delimiter), unread);
        if (found == nullptr) return;  // a partial line waits for the next read
        const unsigned n = static_cast<unsigned>(static_cast<const char*>(found) - start) + 1;
        unsigned length = n - 1;
        if (strip_cr && n > 1 && start[n - 2] == '\r') length = n - 2;
        line_received(start, length);
        // The callback consumed or reset the buffer (switching to data mode does): look again.
        if (fill - read_offset < n) continue;
        consume(n);
    }
}

void line_receiver::drop_through_delimiter() {
    const unsigned unread = fill - read_offset;
    const char* start = receive_buffer.data() + read_offset;
    const void* found = unread == 0 ? nullptr : std::memchr(start, static_cast<unsigned char>(delimiter), unread);
    if (found != nullptr) consume(static_cast<unsigned>(static_cast<const char*>(found) - start) + 1);
}

void line_receiver::consume(unsigned count) {
    read_offset += count;
    // Unread bytes move to the front only once half the buffer is consumed, so a stream of
    // short lines costs one move per half buffer.
    if (read_offset >= receive_buffer.size() / 2) {
        std::memmove(receive_buffer.data(), receive_buffer.data() + read_offset, fill - read_offset);
        fill -= read_offset;
        read_offset = 0;
    }
}

}  // namespace soul
