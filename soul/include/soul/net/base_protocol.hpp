// soul::base_protocol: the object that serves one connection: it owns the receive buffer the
// transport reads into and is told when the connection is made and when it is lost.
// Loop's thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "soul/loop/buffer_range.hpp"
#include "soul/net/body.hpp"

namespace soul {

class connection;

class base_protocol : public body {
public:
    // A receive buffer of 8192 zero bytes.
    base_protocol();
    // A receive buffer of 2 * half_size zero bytes.
    explicit base_protocol(unsigned half_size);
    ~base_protocol() override;

    // The port to use when none is given; null here.
    virtual const char* default_port();
    // Logs "Connection made" at level 40 through the connection's logger.
    virtual void connection_made();
    // The transport added bytes to the receive buffer (fill grew).
    virtual void received_data_added_to_buffer() = 0;
    // The connection has ended, whichever side ended it; called once.
    virtual void connection_lost();
    // Storage held for the input of the connection, counted against the bound of all
    // connections together: the receive buffer here.
    virtual std::size_t held_bytes() const;
    // True when received bytes wait for a later turn of the loop: the protocol stopped handling
    // them so that other connections are served first, and takes them up again at its next
    // received_data_added_to_buffer, with or without new bytes. The transport reads no more
    // meanwhile. False here.
    virtual bool has_input_for_next_turn() const;

    // What the peer has sent of a message whose end has not arrived yet, as the connection's
    // bound on unfinished messages sees it after a parse.
    struct unfinished_message {
        bool waits = false;       // part of a message has arrived, not its end
        bool ended_some = false;  // a message ended since the last look: its clock starts again
        std::size_t bytes = 0;    // of the waiting message so far
        // Of them, those that earn the message more time: bytes of a counted field, whose
        // sender may take as long as a slow link needs at the connection's minimum rate.
        std::size_t earning_bytes = 0;
    };
    // Called after each parse with what was unread before it. Here: the bytes left unread are a
    // partial line, a parse that took some ended a line, and no byte earns time. A protocol whose
    // reader takes every byte says what it holds of the message in progress.
    virtual unfinished_message look_at_unfinished_message(std::size_t unread_before_parse);

    // The connection serving this protocol; null while none is attached. Not owned.
    connection* get_connection() const { return connection_; }
    void set_connection(connection* attached) { connection_ = attached; }

    // The receive buffer never grows past this many bytes: a peer that sends more than that
    // without the protocol consuming it loses its connection (the transport logs why).
    static const unsigned max_receive_buffer_size = 16u * 1024 * 1024;

    // The receive buffer. Invariant: read_offset() <= fill() <= buffer_size().
    unsigned read_offset() const { return read_offset_; }  // start of the bytes not yet consumed
    unsigned fill() const { return fill_; }                // end of the received bytes
    std::size_t buffer_size() const { return receive_buffer_.size(); }
    std::size_t buffer_capacity() const { return receive_buffer_.capacity(); }  // the storage it holds
    // The received bytes not yet consumed.
    const char* unread_data() const { return receive_buffer_.data() + read_offset_; }
    unsigned unread_size() const { return fill_ - read_offset_; }

    // The transport's side. Received bytes go into the buffer at the fill mark, and then
    // join the received bytes through add_received; received_data_added_to_buffer follows.
    char* fill_position() { return receive_buffer_.data() + fill_; }
    // Grows the buffer to size bytes, keeping its bytes; a smaller size changes nothing.
    void grow_buffer(std::size_t size);
    // The n bytes at the fill mark were received (fill() + n <= buffer_size()).
    void add_received(unsigned n) { fill_ += n; }
    // n bytes received at the buffer position from (a read issued before the fill mark moved)
    // go to the fill mark, where they belong; they are not added yet.
    void move_to_fill(unsigned from, unsigned n);
    // Copies the bytes in at the fill mark, the buffer growing to twice its size or to what is
    // needed, and adds them; no bound is checked here.
    void append_received(const char* bytes, std::size_t count);
    // Keeps only the unread bytes, in storage of just their size (none when there are none), at
    // the start of the buffer.
    void keep_only_unread();
    // The room becomes the buffer, its first `carried` bytes the unread ones (copied there by
    // the caller); the buffer's own storage is freed.
    void lend_buffer(std::vector<char>&& room, unsigned carried);
    // Gives the lent room back: the bytes left unread move to storage of the protocol's own,
    // of just their size, at the start of the buffer.
    std::vector<char> take_back_buffer();

protected:
    // Consumes count unread bytes; the unread bytes move to the front only once half the buffer
    // is consumed, so a stream of short messages costs one move per half buffer.
    void consume(unsigned count);
    // Consumes all unread bytes, leaving both marks at the start; the bytes stay in place (the
    // range stays valid) until the buffer is read into again.
    buffer_range take_unread();
    // The bytes of `taken` (what take_unread returned, the buffer not read into since) from
    // `consumed` on are unread again.
    void put_back_unread(buffer_range const& taken, unsigned consumed);

private:
    std::vector<char> receive_buffer_;
    unsigned read_offset_;
    unsigned fill_;
    connection* connection_;
};

}  // namespace soul
