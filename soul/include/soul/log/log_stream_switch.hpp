// log_stream_switch: the buffer of the process's standard log stream (std::clog) once a redirect
// is installed. It forwards every write, under its lock, to the redirect installed last that is
// still there, or to the buffer std::clog had before when none is left. It lives as long as the
// process (bastrel is never unloaded), so a thread writing to std::clog never holds a buffer that
// is being destroyed, and a redirect may be removed while other threads write. Any thread.
#pragma once

#include <mutex>
#include <streambuf>
#include <vector>

namespace soul {

class log_stream_switch : public std::streambuf {
public:
    // The process's one switch, never destroyed.
    static log_stream_switch& instance();

    // Sends std::clog's text to `target` until it is removed or another is installed. The first
    // time (and whenever std::clog has been given another buffer since), the switch becomes
    // std::clog's buffer, and the buffer std::clog had takes the text while no redirect is left
    // (so that buffer must live as long as std::clog holds the switch).
    void install(std::streambuf* target);
    // Takes `target` out, wherever it stands in the order of installation; the text goes to the
    // redirect installed before it that is still there. Once this returns, no write reaches
    // `target` and none is in progress, so it may be destroyed. std::clog keeps the switch.
    void remove(std::streambuf* target);

    log_stream_switch(log_stream_switch const&) = delete;
    log_stream_switch& operator=(log_stream_switch const&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;
    int sync() override;

private:
    log_stream_switch() = default;
    // Where the text goes now; null when nowhere. Called under the lock.
    std::streambuf* destination() const;

    std::mutex mutex_;
    std::vector<std::streambuf*> targets_;  // in the order of installation
    std::streambuf* earlier_ = nullptr;     // std::clog's buffer before the switch
};

}  // namespace soul
