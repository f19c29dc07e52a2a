/*
 * Builds the Win32 TCP connection from the given parameters and starts its reading before handing
 * it back as a plain connection.
 */
#include "soul/net/create_tcp_connection.hpp"

#include <boost/make_shared.hpp>

#include "soul/net/tcp_win32_connection.hpp"

namespace soul {

boost::shared_ptr<connection> create_tcp_connection(tcp_connection_parameters& parameters) {
    boost::shared_ptr<tcp_win32_connection> created = boost::make_shared<tcp_win32_connection>(parameters);
    created->start_reading();
    return created;
}

}  // namespace soul
