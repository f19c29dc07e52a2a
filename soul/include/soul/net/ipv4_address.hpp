// soul::IPv4Address: the description of an endpoint: protocol name ("TCP" for a TCP
// connection), host text and port (-1 when not given). A value type; any thread.
#pragma once

#include <string>

namespace soul {

class IPv4Address {
public:
    IPv4Address() : port(-1) {}

    std::string protocol_name;
    std::string host;
    int port;
};

}  // namespace soul
