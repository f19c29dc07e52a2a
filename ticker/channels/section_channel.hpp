// section_channel: the service's end of one ticker's section channel: the mutex
// "sectionmutex" + name and the 16384-byte area "sections" + name that the section_list goes
// into. The supplier holds one. Used on the loop's thread only.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "channels/named_mapping.hpp"
#include "channels/named_mutex.hpp"

class section_channel {
public:
    // How long a write waits for the mutex: the renderer holds it only to copy the titles out,
    // and the loop must not stall behind a process that keeps it.
    static constexpr DWORD lock_timeout_milliseconds = 500;

    enum class write_outcome {
        written,     // every title (nothing for an empty list)
        cut_to_fit,  // the titles that fit in the area
        mutex_busy,  // nothing: the mutex was not free in time
        lost,        // another process shrank the area's file: nothing reaches the renderer
    };

    // Creates or opens the mutex ("Couldn't create mutex named ..."), then the area, for writing
    // (the service) or for reading alone (the renderer); when the area fails, the mutex is closed
    // before the Windows error leaves.
    explicit section_channel(std::string const& ticker_name, mapping_access access = mapping_access::read_write);
    section_channel(section_channel const&) = delete;
    section_channel& operator=(section_channel const&) = delete;
    // close().
    ~section_channel();

    // Unmaps and closes the area, then closes the mutex. A second call does nothing.
    void close();

    // Writes the titles as a section_list while holding the mutex; titles are never written
    // without it.
    write_outcome write_titles(std::list<std::string> const& titles);

    // Calls read(area, size) on the area's bytes while holding the mutex, waiting at most
    // `milliseconds` for it; false, without calling it, when the mutex was not free in time or
    // the channel is closed. The area is never read without the mutex either.
    template <class Read>
    bool read_area(DWORD milliseconds, Read&& read) {
        if (area_.view() == nullptr) return false;
        named_mutex_guard lock(mutex_, milliseconds);
        if (!lock.owned()) return false;
        read(static_cast<char const*>(area_.view()), static_cast<std::size_t>(area_.size()));
        return true;
    }
    // The titles in the area, read as read_area() does; false, with `titles` left as they were,
    // when the mutex was not free in time or the channel is closed.
    bool read_titles(DWORD milliseconds, std::vector<std::string>& titles);

    // The area's name when its file was cut short under the view, as a reader finds it
    // (named_mapping::file_cut); empty otherwise.
    std::string lost_object() const { return area_.lost_object(); }

private:
    named_mutex mutex_;
    named_mapping area_;
};
