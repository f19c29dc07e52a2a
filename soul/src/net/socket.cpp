#include "soul/net/socket.hpp"

#include "soul/net/socket_functions.hpp"

namespace soul {
namespace net {

socket::socket() : scoped_socket(create_tcp_socket()) {}

}  // namespace net
}  // namespace soul
