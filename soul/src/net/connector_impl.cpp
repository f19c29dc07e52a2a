#include "soul/net/connector_impl.hpp"

#include "soul/net/connection.hpp"

namespace soul {

connector_impl::connector_impl(boost::shared_ptr<client_factory_interface> client_factory)
    : factory(std::move(client_factory)), current_connection(nullptr), disconnected(false), connecting(false) {}

connector_impl::~connector_impl() = default;

void connector_impl::disconnect() {
    disconnected = true;
    if (current_connection != nullptr) current_connection->lose_connection();
}

}  // namespace soul
