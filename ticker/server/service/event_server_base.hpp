// event_server_base: where the ticker engine reports each element the renderer has taken: the
// log message in its plain form and in its time-to-live form, for the log listeners.
// Loop thread only; never deleted through this interface (owners hold the concrete server).
#pragma once

#include <string>

class event_server_base {
public:
    // Sends the event to every listener connected now: the plain text or the text with its
    // time to live, whichever the listener asked for, followed by LF.
    virtual void send_log_event(std::string const& text, std::string const& text_with_ttl) = 0;

protected:
    ~event_server_base() = default;
};
