// karvex_subscriber: receiver of the messages of one data-hub subscription; the hub client calls
// on_message with each message text. Held by boost::shared_ptr by the client; loop thread only.
#pragma once

#include <string>

class karvex_subscriber {
public:
    // One hub message (an XML document). The base ignores it.
    virtual void on_message(std::string const& message);

protected:
    ~karvex_subscriber() = default;
};
