// soul::consolebuf: a stream buffer that writes straight to a console, with no put area of its
// own. The default constructor writes to the renderer host's console and installs itself as
// the destination of std::clog's text, and the destructor removes it, so while a feed plug-in
// is loaded everything logged in the renderer process (the feed receiver's messages included)
// reaches the host's console.
//
// std::clog itself holds the process's log stream switch, which forwards to the redirect
// installed last: several plug-ins may be loaded and unloaded in any order, and one may be
// unloaded while another thread writes (the receive thread reporting datagrams), without
// std::clog ever holding a buffer that is gone. Writes may come from any thread; each buffer
// serialises its own writes.
#pragma once

#include "pal/windows.h"

#include <mutex>
#include <streambuf>

namespace soul {

class consolebuf : public std::streambuf {
public:
    // Writes to the host's console and installs itself in std::clog.
    consolebuf();
    // Writes to a console handle, framing each write with the attribute when it is not 0;
    // std::clog is not touched.
    consolebuf(HANDLE console, int colour);
    ~consolebuf() override;

    consolebuf(consolebuf const&) = delete;
    consolebuf& operator=(consolebuf const&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;

private:
    void write(const char* text, std::size_t n);

    const bool to_host_;  // the host's console rather than console_
    HANDLE console_;
    WORD colour_;
    bool installed_ = false;
    std::mutex mutex_;
};

}  // namespace soul
