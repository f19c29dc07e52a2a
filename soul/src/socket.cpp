#include "soul/socket.hpp"

#include "soul/socket_functions.hpp"

namespace soul {
namespace net {

socket::socket() : scoped_socket(create_tcp_socket()) {}

}  // namespace net
}  // namespace soul
