// Fuzz target of the channel readers, the renderer's side of the element slot and of the
// section area: the element_record reader and the section_list reader read a view of the
// channel's 16384 bytes filled with the input (repeated to the end, so that a short input can
// leave every string unended), and a view of exactly the input's bytes. Checks: reading the
// header twice gives the same; what was read, written back by the service's writers, reads
// back the same whenever it fits.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "channels/channel_names.hpp"
#include "channels/element_record.hpp"
#include "channels/element_record_reader.hpp"
#include "channels/section_list.hpp"
#include "fuzz_target.hpp"

namespace {

struct element_read {
    std::string header;
    bool has_element = false;
    std::list<record_value> values;
};

element_read read_element(char const* view, std::size_t size) {
    element_record_reader reader(view, size);
    element_read read;
    reader.read_header(read.header);
    read.has_element = reader.has_element();
    record_value value;
    // Every value takes at least three bytes: the loop ends within the view.
    while (reader.read_value(value.first.first, value.first.second, value.second)) read.values.push_back(value);
    return read;
}

std::string check_element_record(char const* view, std::size_t size) {
    const element_read read = read_element(view, size);
    element_record_reader again(view, size);
    std::string header;
    again.read_header(header);
    again.read_header(header);
    if (header != read.header) return "the header reads differently the second time";
    if (!read.has_element || element_record_size(read.header, read.values) > channel_size) return std::string();

    std::vector<char> slot(channel_size);
    if (!write_element_record(slot.data(), slot.size(), "key", read.header, read.values))
        return "an element record that fits was not written";
    const element_read reread = read_element(slot.data(), slot.size());
    if (reread.header != read.header || reread.values != read.values || !reread.has_element)
        return "an element record written back reads differently";
    return std::string();
}

std::string check_section_list(char const* view, std::size_t size) {
    const std::vector<std::string> titles = read_section_list(view, size);
    std::size_t needed = 1;
    for (std::string const& title : titles) needed += title.size() + 1;
    if (titles.empty() || needed > channel_size) return std::string();

    std::vector<char> area(channel_size);
    const std::list<std::string> listed(titles.begin(), titles.end());
    if (write_section_list(area.data(), area.size(), listed) != titles.size())
        return "a section list that fits was not written whole";
    if (read_section_list(area.data(), area.size()) != titles) return "a section list written back reads differently";
    return std::string();
}

}  // namespace

std::string fuzz_target::run(std::uint8_t const* data, std::size_t size) {
    std::vector<char> exact(data, data + size);
    std::vector<char> channel(channel_size, '\0');
    if (size != 0) {
        // The input, then what is filled so far, until the view is full.
        std::size_t filled = std::min(size, channel.size());
        std::copy(data, data + filled, channel.begin());
        while (filled < channel.size()) {
            const std::size_t length = std::min(filled, channel.size() - filled);
            std::copy(channel.begin(), channel.begin() + length, channel.begin() + filled);
            filled += length;
        }
    }

    for (std::vector<char> const* view : {&channel, &exact}) {
        const std::string where = view == &channel ? "channel view: " : "exact view: ";
        std::string fault = check_element_record(view->data(), view->size());
        if (fault.empty()) fault = check_section_list(view->data(), view->size());
        if (!fault.empty()) return where + fault;
    }
    return std::string();
}
