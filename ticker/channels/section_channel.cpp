#include "channels/section_channel.hpp"

#include "channels/channel_names.hpp"
#include "channels/section_list.hpp"

section_channel::section_channel(std::string const& ticker_name)
    : mutex(section_mutex_name(ticker_name)), area(section_area_name(ticker_name), channel_size) {}

section_channel::~section_channel() {
    close();
}

void section_channel::close() {
    area.close();
    mutex.close();
}

section_channel::write_outcome section_channel::write_titles(std::list<std::string> const& titles) {
    if (titles.empty()) return write_outcome::written;
    if (area.view == nullptr || !mutex.lock(lock_timeout_milliseconds)) return write_outcome::mutex_busy;
    const std::size_t written = write_section_list(area.view, area.size, titles);
    mutex.unlock();
    return written == titles.size() ? write_outcome::written : write_outcome::cut_to_fit;
}
