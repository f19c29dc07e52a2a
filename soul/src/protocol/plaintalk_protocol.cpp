#include "soul/protocol/plaintalk_protocol.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/make_shared.hpp>

#include "soul/net/connection.hpp"
#include "soul/log/peer_text.hpp"
#include "soul/protocol/message_accumulator.hpp"

namespace soul {

namespace {

// A byte outside a counted part that neither ends a field or a message nor starts a count.
inline bool is_plain(char c) {
    return c != '\n' && c != ' ' && c != '\r' && c != '{';
}

}  // namespace

plaintalk_protocol::plaintalk_protocol(boost::shared_ptr<message_parser_interface> parser)
    : raw_count_(0),
      in_count_(false),
      pending_start_(0),
      index_(0),
      chunk_(nullptr),
      chunk_length_(0),
      message_size_(0),
      message_start_(0),
      fields_(0),
      refusing_(false),
      counted_bytes_(0),
      carriage_returns_(0),
      ended_since_look_(false),
      bad_count_reported_in_chunk_(false),
      given_up_(false),
      input_for_next_turn_(false) {
    if (!parser) parser = boost::make_shared<message_accumulator>(this);
    install_message_parser(parser);
}

const char* plaintalk_protocol::default_port() {
    return "8594";
}

void plaintalk_protocol::install_message_parser(boost::shared_ptr<message_parser_interface> parser) {
    default_parser_ = parser;
    current_parser_ = parser;
}

void plaintalk_protocol::end_field() {
    boost::shared_ptr<message_parser_interface> next = current_parser_->field_ended();
    if (next) current_parser_ = next;
}

void plaintalk_protocol::end_field_chunk() {
    if (!in_count_ && !refusing_) hand_over_pending();
}

void plaintalk_protocol::end_last_field() {
    boost::shared_ptr<message_parser_interface> ending = current_parser_;
    current_parser_ = default_parser_;
    ending->last_field_ended();
}

void plaintalk_protocol::end_refused_message() {
    boost::shared_ptr<message_parser_interface> ending = current_parser_;
    current_parser_ = default_parser_;
    ending->message_refused();
}

void plaintalk_protocol::prepare_for_next_message() {
    current_parser_ = default_parser_;
}

void plaintalk_protocol::hand_over_pending() {
    if (pending_start_ == index_) return;
    const unsigned start = pending_start_;
    pending_start_ = index_;
    current_parser_->field_bytes_received(chunk_ + start, index_ - start);
}

void plaintalk_protocol::received_data_added_to_buffer() {
    // Taken first, so that a message handler that throws leaves no bytes to be read twice.
    const buffer_range unread = take_unread();
    input_for_next_turn_ = false;
    const unsigned read = read_chunk(unread, max_messages_per_turn);
    if (read < unread.length && !given_up_) {
        put_back_unread(unread, read);
        input_for_next_turn_ = true;
    }
}

bool plaintalk_protocol::has_input_for_next_turn() const {
    return input_for_next_turn_;
}

void plaintalk_protocol::data_received(buffer_range const& received) {
    read_chunk(received, 0);
}

unsigned plaintalk_protocol::read_chunk(buffer_range const& received, unsigned most_messages) {
    if (given_up_) return 0;
    unsigned messages = 0;
    chunk_ = received.data;
    chunk_length_ = received.length;
    pending_start_ = 0;
    index_ = 0;
    message_start_ = 0;
    bad_count_reported_in_chunk_ = false;
    const unsigned length = received.length;
    while (index_ < length) {
        if (message_size_ + (index_ - message_start_) > max_message_size) {
            give_up("plaintalk: message over the limit of " + std::to_string(max_message_size) + " bytes");
            return index_;
        }
        const char c = chunk_[index_];
        if (in_count_) {
            if (c == '}') {
                in_count_ = false;
                pending_start_ = index_ + 1;
                ++index_;
            } else if (c >= '0' && c <= '9') {
                const unsigned digit = static_cast<unsigned>(c - '0');
                if (raw_count_ > (max_byte_count - digit) / 10) {
                    give_up("plaintalk: byte count over the limit of " + std::to_string(max_byte_count) + " bytes");
                    return index_;
                }
                raw_count_ = raw_count_ * 10 + digit;
                ++index_;
            } else {
                // A count is digits only: the message is refused whole. The byte is looked at
                // again below, as it may be the message's line feed.
                report_bad_count_digit();
                in_count_ = false;
                raw_count_ = 0;
                refusing_ = true;
                pending_start_ = index_;
            }
        } else if (refusing_) {
            // The rest of a refused message is passed over up to its line feed, no further than
            // the message bound.
            const unsigned run_end = static_cast<unsigned>(std::min<std::size_t>(
                length, std::size_t{message_start_} + max_message_size + 1 - std::size_t{message_size_}));
            const void* const line_end = std::memchr(chunk_ + index_, '\n', run_end - index_);
            if (line_end == nullptr) {
                index_ = run_end;
                pending_start_ = index_;
            } else {
                index_ = static_cast<unsigned>(static_cast<const char*>(line_end) - chunk_) + 1;
                pending_start_ = index_;
                refusing_ = false;
                start_next_message();
                end_refused_message();
                if (++messages == most_messages && index_ < length && !given_up_) return index_;
            }
        } else if (raw_count_ != 0) {
            // Inside a counted part: its bytes stay pending and reach the parser in one run.
            const unsigned available = length - index_;
            const unsigned taken = std::min(available, raw_count_);
            index_ += taken;
            raw_count_ -= taken;
            counted_bytes_ += taken;
        } else {
            switch (c) {
            case '\n':
                hand_over_pending();
                pending_start_ = index_ + 1;
                ++index_;
                start_next_message();
                end_last_field();
                // A message has ended, nothing of it pending: the rest can wait for a later turn.
                if (++messages == most_messages && index_ < length && !given_up_) return index_;
                break;
            case ' ':
                hand_over_pending();
                if (++fields_ >= max_fields) {
                    give_up("plaintalk: message of more than " + std::to_string(max_fields) + " fields");
                    return index_;
                }
                end_field();
                pending_start_ = index_ + 1;
                ++index_;
                break;
            case '\r':
                hand_over_pending();
                pending_start_ = index_ + 1;
                ++index_;
                ++carriage_returns_;
                break;
            case '{':
                hand_over_pending();
                in_count_ = true;
                ++index_;
                break;
            default: {
                // A run of plain bytes is passed over at once. It stops where the message bound
                // must be checked again: the byte that would take the message past it.
                ++index_;
                const std::size_t bound_end =
                    std::size_t{message_start_} + max_message_size + 1 - std::size_t{message_size_};
                const unsigned run_end = static_cast<unsigned>(std::min<std::size_t>(length, bound_end));
                while (index_ < run_end && is_plain(chunk_[index_])) ++index_;
            }
            }
        }
        if (given_up_) return index_;
    }
    if (!in_count_ && !refusing_) hand_over_pending();
    message_size_ += length - message_start_;
    return length;
}

void plaintalk_protocol::start_next_message() {
    // Every count of the message that ended, whichever way it ended.
    message_size_ = 0;
    message_start_ = index_;
    fields_ = 0;
    counted_bytes_ = 0;
    carriage_returns_ = 0;
    ended_since_look_ = true;
}

std::size_t plaintalk_protocol::message_bytes_read() const {
    // Saturating: in the middle of a chunk, and after giving up in one, message_size_ lacks the
    // chunk's bytes while carriage_returns_ counts its carriage returns already.
    return message_size_ > carriage_returns_ ? message_size_ - carriage_returns_ : 0;
}

std::size_t plaintalk_protocol::held_bytes() const {
    // Only what the parsers keep: the bytes the reader passes over (carriage returns, the rest
    // of a refused message) and those a parser drops (past a field's bound) take no storage.
    std::size_t kept = default_parser_->held_bytes();
    if (current_parser_ != default_parser_) kept += current_parser_->held_bytes();
    return protocol::held_bytes() + kept;
}

base_protocol::unfinished_message plaintalk_protocol::look_at_unfinished_message(std::size_t) {
    unfinished_message message;
    // Bytes read of a message that has not ended, less the dropped carriage returns; bytes left
    // for the next turn are looked at in that turn.
    message.bytes = message_bytes_read();
    // Carriage returns outside counted parts are ignored: a line end sent as LF CR leaves one
    // waiting, which begins no message.
    message.waits = message.bytes != 0 && !given_up_;
    message.ended_some = ended_since_look_;
    message.earning_bytes = counted_bytes_;
    ended_since_look_ = false;
    return message;
}

void plaintalk_protocol::report_bad_count_digit() {
    // Once per chunk however many refused messages it holds: each report shows the chunk.
    if (bad_count_reported_in_chunk_) return;
    bad_count_reported_in_chunk_ = true;
    // The reader's own report goes to the standard error stream, also when the connection has a
    // logger (give_up uses that one); a program that logs captures the stream into its log.
    std::cerr << "plaintalk: bad raw count digit in: '" << peer_text(std::string_view(chunk_, chunk_length_)) << "'"
              << std::endl;
}

void plaintalk_protocol::give_up(std::string const& text) {
    given_up_ = true;
    connection* attached = get_connection();
    if (attached != nullptr && attached->logger()) {
        SOUL_LOG(attached->logger(), soul::level::failure) << text << "; closing the connection.\n";
    } else {
        std::cerr << text << "; closing the connection." << std::endl;
    }
    lose_connection();
}

}  // namespace soul
