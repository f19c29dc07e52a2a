// soul::plaintalk_protocol: the plaintalk reader: splits the received bytes into fields (plain
// bytes and "{count}" counted parts) and messages (lines), handing them to its message parser.
// A count that is not all digits refuses its message: the reader reports it, passes over the
// rest of the message up to its line feed and tells the parser, which acts on nothing of it.
// Counts, messages and their field numbers are bounded: past a bound the connection is lost
// with a log line and the rest of the input is ignored. What a connection receives is handled
// a bounded number of messages per turn of the loop, in order. Loop's thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/protocol/message_consumer.hpp"
#include "soul/protocol/message_parser_interface.hpp"
#include "soul/protocol/plaintalk_limits.hpp"
#include "soul/protocol/protocol.hpp"

namespace soul {

class plaintalk_protocol : public protocol, public message_consumer {
public:
    // An empty parser: a message_accumulator handing messages to this object.
    explicit plaintalk_protocol(
        boost::shared_ptr<message_parser_interface> parser = boost::shared_ptr<message_parser_interface>());

    // "8594".
    const char* default_port() override;
    // Hands the received bytes to the reader, at most max_messages_per_turn messages of them:
    // the bytes after the last of those stay unread for the connection's next turn.
    void received_data_added_to_buffer() override;
    // Bytes wait for the next turn.
    bool has_input_for_next_turn() const override;
    // The reader; called once per received chunk of any size, it handles every message of it.
    void data_received(buffer_range const& chunk) override;
    // The receive buffer and what the parsers keep of the message not yet ended; bytes dropped
    // by the reader or a parser count nothing.
    std::size_t held_bytes() const override;
    // The message begun and not ended is unfinished, whatever the reader took of it; only a
    // message's end (a refused one's too) is progress, and the bytes of its counted parts earn
    // it time.
    unfinished_message look_at_unfinished_message(std::size_t unread_before_parse) override;

    // The parser becomes the default and the current parser.
    void install_message_parser(boost::shared_ptr<message_parser_interface> parser);
    void end_field();
    void end_field_chunk();
    void end_last_field();
    // The message with a bad count has ended: the parser is told, and the next message starts
    // with the default parser.
    void end_refused_message();
    void prepare_for_next_message();

    // The largest byte count of a counted part, and of a message (every byte of it counted).
    static const unsigned max_byte_count = plaintalk_max_byte_count;
    static const unsigned max_message_size = 64u * 1024 * 1024;
    // The most fields of one message.
    static const unsigned max_fields = 65536;
    // The most messages one turn of the loop handles for one connection: one that sent many at
    // once lets the others be served between its turns.
    static const unsigned max_messages_per_turn = 16;

protected:
    boost::shared_ptr<message_parser_interface> default_parser_;
    boost::shared_ptr<message_parser_interface> current_parser_;
    unsigned raw_count_;  // counted bytes still to come; while in count, the count so far
    bool in_count_;       // between a left brace and its right brace
    unsigned pending_start_;
    unsigned index_;
    const char* chunk_;

private:
    // Reads the chunk up to the end of its `most_messages`-th message (0: no bound), or to its
    // end; returns the bytes read.
    unsigned read_chunk(buffer_range const& chunk, unsigned most_messages);
    void hand_over_pending();
    void report_bad_count_digit();
    // A message has ended (a refused one too) at the index: the next starts with every count
    // of its own at nothing.
    void start_next_message();
    // The bytes read of the message not yet ended, but for the carriage returns outside counted
    // parts, which the reader drops.
    std::size_t message_bytes_read() const;
    // Logs the bound that was passed, loses the connection and ignores all further input.
    void give_up(std::string const& text);

    unsigned chunk_length_;
    unsigned message_size_;      // bytes of the current message in earlier chunks
    unsigned message_start_;     // where the current message starts in this chunk
    unsigned fields_;            // fields of the current message ended so far
    bool refusing_;              // after a bad count byte, up to the message's line feed
    std::size_t counted_bytes_;  // bytes of the current message's counted parts so far
    unsigned carriage_returns_;  // of the current message's bytes, the ignored carriage returns
    bool ended_since_look_;      // a message ended since look_at_unfinished_message
    bool bad_count_reported_in_chunk_;
    bool given_up_;
    bool input_for_next_turn_;
};

}  // namespace soul
