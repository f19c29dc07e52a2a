/*
 * Splits received bytes into lines at a delimiter and passes each line, without its delimiter, to
 * line_received. With the default '\n' a '\r' just before it is stripped too. A line is consumed
 * from the buffer only after its callback returns, and bytes after the last delimiter wait for the
 * next read.
 */
#include "soul/protocol/line_receiver.hpp"

#include <cstring>

namespace soul {

line_receiver::line_receiver() : line_receiver('\n') {}

// Carriage returns are stripped only when lines end in '\n'; any other delimiter leaves the bytes
// before it untouched.
line_receiver::line_receiver(char line_delimiter) : delimiter_(line_delimiter), strip_cr_(line_delimiter == '\n') {}

void line_receiver::received_data_added_to_buffer() {
    for (;;) {
        const unsigned unread = unread_size();
        if (unread == 0) return;
        const char* start = unread_data();
        const void* found = std::memchr(start, static_cast<unsigned char>(delimiter_), unread);
        if (found == nullptr) return;  // a partial line waits for the next read
        // For unread "ab\r\ncd" the delimiter is at index 3, so n is 4 and the line passed is "ab"
        // of length 2; "cd" stays for the next read.
        const unsigned n = static_cast<unsigned>(static_cast<const char*>(found) - start) + 1;
        unsigned length = n - 1;
        // The n > 1 test keeps an empty line, "\n" alone, from reading before the start of the
        // data.
        if (strip_cr_ && n > 1 && start[n - 2] == '\r') length = n - 2;
        line_received(start, length);
        // The callback consumed or reset the buffer (switching to data mode does): look again.
        if (unread_size() < n) continue;
        consume(n);
    }
}

// Discards everything up to and including the next delimiter; with no delimiter in the buffer
// nothing is dropped.
void line_receiver::drop_through_delimiter() {
    const unsigned unread = unread_size();
    const char* start = unread_data();
    const void* found = unread == 0 ? nullptr : std::memchr(start, static_cast<unsigned char>(delimiter_), unread);
    if (found != nullptr) consume(static_cast<unsigned>(static_cast<const char*>(found) - start) + 1);
}

}  // namespace soul
