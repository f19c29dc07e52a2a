// soul::connection: a transport that can also be dropped and asked for its endpoints; what a
// protocol talks through. Loop's thread only.
#pragma once

#include "soul/net/ipv4_address.hpp"
#include "soul/net/transport.hpp"

namespace soul {

class connection : public transport {
public:
    // Closes the connection from this side once the queued output is written.
    virtual void lose_connection() = 0;
    virtual IPv4Address get_host() = 0;
};

}  // namespace soul
