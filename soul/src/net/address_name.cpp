/*
 * Turns a socket address into numeric host and service text, falling back to fixed placeholder
 * strings when the address is null, has no positive length or cannot be resolved.
 */
#include "soul/net/address_name.hpp"

#include <netdb.h>

#include <cstring>

#include "pal/windows.h"

namespace soul {
namespace net {

address_name::address_name(const sockaddr* named, int named_length) : address(named), length(named_length) {
    // NI_NUMERICHOST and NI_NUMERICSERV keep getnameinfo to numeric forms, with no name lookup.
    if (named == nullptr || named_length <= 0 ||
        pal::getnameinfo(named, static_cast<socklen_t>(named_length), host, sizeof host, service, sizeof service,
                         NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        std::strcpy(host, "<unknown-host>");
        std::strcpy(service, "<unknown-service>");
    }
}

std::string address_name::text() const {
    return std::string(host) + ":" + service;
}

}  // namespace net
}  // namespace soul
