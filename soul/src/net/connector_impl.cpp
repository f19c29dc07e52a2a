/*
 * Keeps the client factory and the connection in progress for a connector; disconnect marks the
 * connector disconnected and tells any current connection to lose its connection.
 */
#include "soul/net/connector_impl.hpp"

#include "soul/net/connection.hpp"

namespace soul {

connector_impl::connector_impl(boost::shared_ptr<client_factory_interface> client_factory)
    : factory_(std::move(client_factory)), current_connection_(nullptr), disconnected_(false), connecting_(false) {}

connector_impl::~connector_impl() = default;

void connector_impl::disconnect() {
    disconnected_ = true;
    if (current_connection_ != nullptr) current_connection_->lose_connection();
}

}  // namespace soul
