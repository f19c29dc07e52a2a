// soul::net::address_name: the numeric text form of a socket address, host and service
// ("<unknown-host>" and "<unknown-service>" when it cannot be turned into text). Any thread.
#pragma once

#include <string>

#include <sys/socket.h>

namespace soul {
namespace net {

class address_name {
public:
    address_name(const sockaddr* address, int length);

    // host + ":" + service.
    std::string text() const;

    char host[1025];
    char service[32];
    const sockaddr* address;
    int length;
};

}  // namespace net
}  // namespace soul
