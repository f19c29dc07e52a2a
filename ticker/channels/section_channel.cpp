/*
 * Pairs the section mutex with the section area and does every read and write of the area under
 * that mutex; mutex_ is built first, so an area that throws destroys the mutex as the error
 * leaves.
 */
#include "channels/section_channel.hpp"

#include "channels/channel_names.hpp"
#include "channels/section_list.hpp"

section_channel::section_channel(std::string const& ticker_name, mapping_access access)
    : mutex_(section_mutex_name(ticker_name)), area_(section_area_name(ticker_name), channel_size, access) {}

section_channel::~section_channel() {
    close();
}

void section_channel::close() {
    area_.close();
    mutex_.close();
}

section_channel::write_outcome section_channel::write_titles(std::list<std::string> const& titles) {
    if (titles.empty()) return write_outcome::written;
    // A closed channel answers mutex_busy, like a mutex held too long, and writes nothing.
    if (area_.view() == nullptr || !mutex_.lock(lock_timeout_milliseconds)) return write_outcome::mutex_busy;
    const std::size_t written = write_section_list(area_.view(), area_.size(), titles);
    mutex_.unlock();
    // Checked after the write, because bytes written into a lost view reach no reader.
    if (area_.lost()) return write_outcome::lost;
    // For example, 200 titles of 100 bytes in the 16384-byte area take 101 bytes each plus the
    // final NUL: 162 fit (16363 bytes), so the result is cut_to_fit.
    return written == titles.size() ? write_outcome::written : write_outcome::cut_to_fit;
}

bool section_channel::read_titles(DWORD milliseconds, std::vector<std::string>& titles) {
    return read_area(milliseconds, [&](char const* area, std::size_t size) { titles = read_section_list(area, size); });
}
