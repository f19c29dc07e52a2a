// soul::net::winsock_initializer: keeps Windows Sockets 2.2 started for its own lifetime, so
// that sockets may be made while it lives. Made and destroyed on any thread.
#pragma once

#include <boost/noncopyable.hpp>

namespace soul {
namespace net {

class winsock_initializer : private boost::noncopyable {
public:
    // Starts Windows Sockets 2.2; throws soul::net::socket_error "Couldn't initialize Winsocks"
    // with the start-up's error when it fails.
    winsock_initializer();
    // Takes back the start-up.
    ~winsock_initializer();
};

}  // namespace net
}  // namespace soul
