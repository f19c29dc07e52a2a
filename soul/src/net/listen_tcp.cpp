#include "soul/net/listen_tcp.hpp"

#include <boost/make_shared.hpp>

#include "soul/loop/transfer_request.hpp"
#include "soul/net/win32_acceptor.hpp"

namespace soul {

boost::shared_ptr<listening_port_base> listen_tcp(boost::shared_ptr<asyncore> core, int port,
                                                  boost::shared_ptr<protocol_factory_interface> factory) {
    boost::shared_ptr<win32_acceptor> acceptor = boost::make_shared<win32_acceptor>(core, port, factory);
    // The request's target shares the acceptor's reference count: the accept in flight keeps
    // the port serving after the caller drops its handle.
    boost::shared_ptr<transfer_target> target(acceptor, static_cast<transfer_target*>(acceptor.get()));
    acceptor->start_accept(
        new transfer_request(core, reinterpret_cast<HANDLE>(acceptor->get_listening_socket()), target));
    return acceptor;
}

}  // namespace soul
