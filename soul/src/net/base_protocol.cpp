#include "soul/net/base_protocol.hpp"

#include <ostream>

#include "soul/net/connection.hpp"

namespace soul {

base_protocol::base_protocol() : base_protocol(4096) {}

base_protocol::base_protocol(unsigned half_size)
    : receive_buffer(2 * static_cast<std::size_t>(half_size)), read_offset(0), fill(0), connection_(nullptr) {}

base_protocol::~base_protocol() = default;

const char* base_protocol::default_port() {
    return nullptr;
}

void base_protocol::connection_made() {
    if (connection_ == nullptr || !connection_->logger) return;
    SOUL_LOG(connection_->logger, soul::level::info) << "Connection made\n";
}

void base_protocol::connection_lost() {}

std::size_t base_protocol::held_bytes() const {
    return receive_buffer.capacity();
}

}  // namespace soul
