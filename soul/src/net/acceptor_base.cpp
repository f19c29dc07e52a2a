#include "soul/net/acceptor_base.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

#include "soul/loop/asyncore.hpp"
#include "soul/net/make_protocol_connection.hpp"
#include "soul/net/set_local_logger_from_core_if_missing.hpp"
#include "soul/os/socket_error.hpp"
#include "soul/net/socket_functions.hpp"

namespace soul {

acceptor_base::acceptor_base(boost::shared_ptr<asyncore> serving_core, int requested_port,
                             boost::shared_ptr<protocol_factory_interface> serving_factory)
    : core_(std::move(serving_core)), port_(requested_port), factory_(std::move(serving_factory)) {
    sockaddr_in bound;
    std::memset(&bound, 0, sizeof bound);
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_ANY);
    bound.sin_port = htons(static_cast<unsigned short>(requested_port));
    net::bind_socket(bound, listening_socket_.get());
    net::listen_socket(listening_socket_);
    if (requested_port == 0) {
        sockaddr_in chosen{};
        int length = sizeof chosen;
        if (::getsockname(listening_socket_.get(), reinterpret_cast<sockaddr*>(&chosen), &length) == 0)
            port_ = ntohs(chosen.sin_port);
    }
    address_ = inet_ntoa(bound.sin_addr);
    set_local_logger_from_core_if_missing(factory_, core_);
    boost::shared_ptr<logger_base> factory_logger = factory_->get_logger();
    logger_ = factory_logger->create_sublogger(std::to_string(requested_port), soul::level::parent);
    if (!logger_) logger_ = factory_logger;
    SOUL_LOG(logger_, soul::level::connection) << "Server listening.\n";
}

acceptor_base::~acceptor_base() {
    SOUL_LOG(logger_, soul::level::connection) << "Server port shutdown.\n";
    logger_.reset();
    listening_socket_.close();
}

void acceptor_base::start_listening() {
    net::listen_socket(listening_socket_);
}

void acceptor_base::stop_listening() {
    listening_socket_.close();
}

IPv4Address acceptor_base::get_host() {
    IPv4Address host;
    host.host = address_;
    host.port = port_;
    return host;
}

void acceptor_base::avoid_lingering_problems() {}

void acceptor_base::connection_received(boost::shared_ptr<net::socket> s, std::string name) {
    SOUL_LOG(logger_, soul::level::connection) << "Accepted " << name << "\n";
    make_protocol_connection(factory_, s->take(), core_, boost::shared_ptr<connector_impl>(), std::move(name));
}

}  // namespace soul
