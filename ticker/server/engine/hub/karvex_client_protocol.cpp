/*
 * Runs one hub connection. Once connected it resets the factory's per-connection state and writes
 * the request for the factory's id and path. On each read it scans the unread buffer for the
 * separator and hands every complete message to the factory's subscriber, consuming it as it goes.
 * It remembers how far a fruitless scan went so the next scan can skip that part. A lost
 * connection is only logged here.
 */
#include "engine/hub/karvex_client_protocol.hpp"

#include <cstring>
#include <ostream>
#include <string_view>

#include "engine/hub/karvex_client_factory.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/net/connection.hpp"
#include "soul/log/peer_text.hpp"

const std::string karvex_client_protocol::separator = "---KarvexSeparator---";

karvex_client_protocol::karvex_client_protocol(boost::shared_ptr<karvex_client_factory> const& factory,
                                               boost::shared_ptr<soul::logger_base> const& logger)
    : factory_(factory), logger_(logger), searched_(0) {}

karvex_client_protocol::~karvex_client_protocol() = default;

std::string karvex_client_protocol::request_text(int request_id, std::string const& path) {
    // For example, request_text(3, "/feed?x=1") gives "KarvexID: 3\r\nConnection:
    // Keep-Alive\r\nGET /feed?x=1 HTTP/1.0\r\n\r\n", and the empty line ends the request.
    return "KarvexID: " + std::to_string(request_id) + "\r\nConnection: Keep-Alive\r\nGET " + path +
           " HTTP/1.0\r\n\r\n";
}

void karvex_client_protocol::connection_made() {
    // This resets the start time and delivered flag that client_connection_lost uses to decide
    // whether the next connect is paced.
    factory_->connection_started();
    const std::string request = request_text(factory_->request_id(), factory_->path());
    SOUL_LOG(logger_, soul::level::connection) << "Connection made. Sending: " << soul::peer_text(request) << "\n";
    if (soul::connection* connection = get_connection())
        connection->write(soul::buffer_range(request.data(), static_cast<unsigned>(request.size())));
}

void karvex_client_protocol::received_data_added_to_buffer() {
    SOUL_LOG(logger_, soul::level::dump) << "Got data. Buffer is now: " << unread_size() << "\n";
    for (;;) {
        const char* const unread = unread_data();
        const std::size_t unread_length = unread_size();
        // A separator may straddle the end of what was searched before.
        const std::size_t start = searched_ >= separator.size() ? searched_ - (separator.size() - 1) : 0;
        const std::string::size_type found =
            start >= unread_length ? std::string::npos : std::string_view(unread, unread_length).find(separator, start);
        if (found == std::string::npos) {
            searched_ = static_cast<unsigned>(unread_length);
            return;
        }
        // The search offset counts from the start of the unread data, which moves past this
        // message next, so the scan for the following message starts over.
        searched_ = 0;
        // The message is the piece from its first "<" on; copied before the buffer moves.
        const void* const first_tag = std::memchr(unread, '<', found);
        const std::string message =
            first_tag == nullptr ? std::string() : std::string(static_cast<const char*>(first_tag), unread + found);
        // Consumed bytes are dropped only once they fill half the buffer, so a stream of small
        // messages does not move memory at every message.
        consume(static_cast<unsigned>(found + separator.size()));
        SOUL_LOG(logger_, soul::level::dump) << "GOT MESSAGE: " << soul::peer_text(message) << "\n";
        // This is marked before the subscriber runs, so the connection counts as having delivered
        // even if on_message throws.
        factory_->message_delivered();
        factory_->subscriber()->on_message(message);
    }
}

void karvex_client_protocol::connection_lost() {
    if (factory_->unsubscribed()) {
        SOUL_LOG(logger_, soul::level::connection) << "Unsubscribed; connection closed.\n";
        return;
    }
    SOUL_LOG(logger_, soul::level::connection_lost) << "Connection lost\n";
}
