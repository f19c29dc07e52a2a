// soul::acceptor_base: the common part of a listening TCP port: binds and listens on all
// interfaces at construction and serves each accepted socket with a protocol of its factory.
// Loop's thread only.
#pragma once

#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/net/listening_port_base.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/net/protocol_factory_interface.hpp"
#include "soul/net/socket.hpp"

namespace soul {

class asyncore;

class acceptor_base : public listening_port_base {
public:
    // Listens on the port (0: one the system chooses) of every interface. Throws bind_failed,
    // socket_error "Socket couldn't listen" or the socket creation's io_failure.
    acceptor_base(boost::shared_ptr<asyncore> core, int port, boost::shared_ptr<protocol_factory_interface> factory);
    // Logs "Server port shutdown." at 45 and closes the listening socket.
    ~acceptor_base() override;

    void start_listening() override;
    // Closes the listening socket for good.
    void stop_listening() override;
    // The address text (0.0.0.0) and the bound port; no protocol name.
    IPv4Address get_host() override;
    virtual void avoid_lingering_problems();

    // Logs "Accepted " + name at 45 and serves the socket (taken out of s).
    void connection_received(boost::shared_ptr<net::socket> s, std::string name);

    // INVALID_SOCKET once stopped or disposed.
    SOCKET get_listening_socket() const { return listening_socket.get(); }

protected:
    std::string address;
    boost::shared_ptr<asyncore> core;
    int port;
    boost::shared_ptr<protocol_factory_interface> factory;
    net::socket listening_socket;
    boost::shared_ptr<logger_base> logger;  // named by the requested port
};

}  // namespace soul
