/*
 * Lays section titles into a shared area as NUL-terminated strings closed by an empty one, and
 * reads them back; the writer measures every title before it copies, so a list that cannot start
 * to fit leaves the area as it was.
 */
#include "channels/section_list.hpp"

#include <cstring>

#include "channels/written_length.hpp"

std::size_t write_section_list(char* area, std::size_t capacity, std::list<std::string> const& titles) {
    // Below two bytes not even a one-byte title and the final NUL fit.
    if (capacity < 2) return 0;
    // How many titles fit with their NULs and the final NUL.
    std::size_t count = 0;
    // Starts at 1 for the final NUL: capacity 8 with "A", "BB", "CCCC" uses 3 then 6, and 5 more
    // would pass 8, so count is 2.
    std::size_t used = 1;
    for (std::string const& title : titles) {
        const std::size_t length = written_length(title) + 1;
        // used never passes capacity, so the subtraction cannot wrap.
        if (length > capacity - used) break;
        used += length;
        ++count;
    }
    if (count == 0) return 0;

    char* cursor = area;
    std::size_t written = 0;
    for (std::string const& title : titles) {
        if (written == count) break;
        const std::size_t length = written_length(title);
        std::memcpy(cursor, title.data(), length);
        cursor[length] = '\0';
        cursor += length + 1;
        ++written;
    }
    *cursor = '\0';
    return count;
}

std::vector<std::string> read_section_list(char const* area, std::size_t size) {
    std::vector<std::string> titles;
    const std::size_t extent = section_list_extent(area, size);
    for (std::size_t position = 0; position < extent;) {
        const std::size_t length = std::strlen(area + position);
        titles.emplace_back(area + position, length);
        position += length + 1;
    }
    return titles;
}

// Walks NUL-terminated titles and stops at an empty one, which is the final NUL, or at bytes with
// no NUL before size; a title ended by the area is left out.
std::size_t section_list_extent(char const* area, std::size_t size) {
    std::size_t position = 0;
    while (position < size) {
        const void* nul = std::memchr(area + position, '\0', size - position);
        if (nul == nullptr) break;
        const std::size_t length = static_cast<char const*>(nul) - (area + position);
        if (length == 0) break;
        position += length + 1;
    }
    return position;
}
