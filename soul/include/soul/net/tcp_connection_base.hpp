// soul::tcp_connection_base: a TCP connection of the loop: owns the socket, serves its protocol,
// buffers output (what one loop step writes leaves in one write at the step's end; a connection
// holds output blocks only while it has bytes to send) and closes itself gracefully once the
// output is written; on any loss it
// closes the socket, detaches the protocol and tells the opening connector's factory. The
// storage held by all connections of the process together is bounded: past the bound, the
// connections that hold the most are dropped. A partial message (a line, a plaintalk request)
// that does not end within a bound closes the connection, unless a connector opened it; so does
// a peer that ended its stream and takes none of its replies. Those bounds wait in the deadline
// queue of the connection's loop, which holds nothing of a connection: its storage goes at its
// close. Always held by boost::shared_ptr. Loop's thread only (the shared bound may hand a drop
// to another connection's loop).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/loop/deadline_queue.hpp"
#include "soul/loop/gathered_output.hpp"
#include "soul/net/logged_connection.hpp"
#include "soul/net/tcp_connection_parameters.hpp"

namespace soul {

class tcp_connection_base : public logged_connection,
                            public gathered_output,
                            public boost::enable_shared_from_this<tcp_connection_base>,
                            private deadline_waiter {
public:
    // Takes the socket, loop, connector and protocol of the record; a set connector gets this
    // connection as its current one.
    explicit tcp_connection_base(tcp_connection_parameters& parameters);
    // Detaches the protocol silently, releases the connector (which then has no current
    // connection) and closes a socket that is still open.
    ~tcp_connection_base() override;

    // Queues the bytes. During a step of the connection's loop on its thread, the write starts
    // at the end of that step, with everything else the step wrote; otherwise it starts at once.
    // Either way, not while a write is in flight: its completion starts the next one.
    void write(buffer_range const& data) override;
    // The same; a long string becomes an output block of its own without being copied.
    void write_string(std::string&& bytes) override;
    void use_buffering(bool flag) override;
    asyncore& get_asyncore() override;
    // Closes on a later loop step, once every byte queued by then has been written.
    void lose_connection() override;
    // Protocol "TCP", the peer's dotted address and this side's port.
    IPv4Address get_host() override;

    virtual void stop_writing();
    virtual void stop_reading();
    // Starts a write of the pending bytes; nothing here (the transport does it).
    virtual void start_write_transfer_if_not_already_started();
    // True while the transport writes from the first output block; false here.
    virtual bool write_in_flight() const;

    // From the transport: n bytes were read into the protocol's buffer.
    void data_received(int n);
    // From the transport: the protocol's next turn with the bytes it left for it.
    void resume_input();
    // From the transport: n pending bytes were written.
    void bytes_written(int n);
    // From the transport: the peer closed its side. Lost at once, or once the output pending
    // then has been written; reset when the peer takes none of it (none of the bytes this side
    // and its socket still hold leave) for the partial line bound. A partial line is bound no
    // more: no message can follow.
    void input_stream_ended();
    // Tears the connection down; the protocol and the factory hear of it once. reason may be
    // empty. An exception of the protocol's or factory's report passes on once all is done.
    void connection_lost(boost::shared_ptr<std::exception> reason);
    // Starts the next write (at the step's end, as write() does), or closes when drained and
    // asked to.
    void check_write_or_close();
    // The loop's step ends: starts the write of what it gathered.
    void flush_gathered() override;

    // Unsent bytes, of all output blocks: their bytes after the first block's write_start().
    std::size_t pending_bytes() const;
    // The unsent bytes of the first output block, at most max_write_size of them: what the
    // transport writes next. Empty when nothing is pending. Not while a write is in flight.
    buffer_range next_write();
    // Storage this connection holds: its output blocks and, while attached, what its protocol
    // holds of the input (a room lent to it for a read not included).
    std::size_t held_bytes() const;
    // Tells the shared bound what held_bytes() is now, reporting it under the bound's lock when
    // it changed by the bound's step, and drops the connections chosen to bring all of them back
    // within it. Called after every change of what the connection holds.
    void account_held_bytes();

    // What a connection's own objects take besides the storage held_bytes() counts (the
    // connection and its transport, the socket's records, the protocol, the names), freed with
    // the connection: measured at about 1 KiB on a line server.
    static const std::size_t own_bytes = 1024;

    // Bytes pending beyond this make the connection lose itself (logged at level 20): a peer
    // that stops reading cannot make the output buffer grow without end.
    static const unsigned max_write_buffer_size = 64u * 1024 * 1024;
    // Bytes of one write at most: a write completes only once all its bytes are with the system,
    // so a peer that takes a long reply slowly still completes a write now and then.
    static const unsigned max_write_size = 64u * 1024;
    // Storage held by all connections of the process together beyond this bound makes the
    // connections that hold the most lose themselves, the biggest first, until the rest fits
    // (each logged at level 20 on its own logger).
    static const std::size_t default_max_held_bytes_all_connections = std::size_t{256} * 1024 * 1024;
    // The bound in force (the default until set); any thread.
    static std::size_t max_held_bytes_all_connections();
    static void set_max_held_bytes_all_connections(std::size_t bytes);
    // Storage held by the connections not dropped for the bound; any thread.
    static std::size_t held_bytes_all_connections();

    // A connection whose protocol holds part of a message (a partial line) and sees no message
    // end for this long is closed (logged at level 20): a peer that trickles a line byte by
    // byte, or stops in the middle of one, cannot hold its descriptor for ever. A connection
    // opened by a connector is not bound: its peer is a server it waits on.
    static const unsigned long default_partial_line_bound_milliseconds = 60 * 1000;
    // The bound in force for connections (the default until set); any thread.
    static unsigned long partial_line_bound_milliseconds();
    static void set_partial_line_bound_milliseconds(unsigned long milliseconds);
    // The bytes of a partial message that earn it time (a counted field's) add one second to the
    // bound for every this many: a large field over a slow link is taken whole, one trickled
    // slower is not. A whole bound without such bytes ends the time earned.
    static const unsigned long partial_line_min_bytes_per_second = 500;

    SOCKET socket() const { return socket_; }  // INVALID_SOCKET once closed
    // The protocol this connection serves; it stays set after a loss, detached from it.
    boost::shared_ptr<base_protocol> const& protocol() const { return protocol_; }
    // Output waiting to go out, in order; none before the first write, and none again once all
    // is written (written blocks go back to the thread's pool of output blocks). The first
    // block's bytes from write_start() on go out next. While the transport writes from the first
    // block its bytes are neither moved nor freed: writes made meanwhile go to the blocks after it.
    std::vector<std::string> const& write_blocks() const { return write_blocks_; }
    std::size_t write_start() const { return write_start_; }
    // From the reader: the protocol's receive buffer is (true), or is no more (false), the
    // reading thread's room, lent for one read and its parse: that room is not this
    // connection's storage.
    void set_receive_room_lent(bool lent) { receive_room_lent_ = lent; }
    bool receive_room_lent() const { return receive_room_lent_; }

protected:
    boost::shared_ptr<asyncore> const& core() const { return core_; }

private:
    void release_connector();
    // Starts the write of the pending bytes now, or registers this connection once for the end
    // of the loop step that runs on this thread.
    void send_or_gather();
    // Bytes already checked and traced: append them to the output and start a write.
    void queue_output(const char* bytes, std::size_t count);
    // False, after logging, when the output must not take count more bytes.
    bool output_accepts(const char* bytes, std::size_t count);
    // The block that takes count more bytes, grown or added as needed.
    std::string& block_for(std::size_t count);
    // Gives written blocks back to the thread's pool and moves a half-written first block's rest
    // to its front. Not while a write is in flight.
    void drop_written_blocks();
    // Gives back the output that no write in flight refers to; nothing is pending after.
    void release_output();
    // After a parse: `unread_unparsed` is what the protocol would keep had it parsed nothing.
    // Starts the partial line's clock when the protocol holds part of a message and one ended
    // (or none was waiting), stops it when none is left, and notes the bytes that earn it time.
    // The loop's deadline queue is touched only when the clock starts and this connection waits
    // for no deadline yet: a deadline that came too early is moved on when it passes.
    void watch_partial_line(std::size_t unread_unparsed);
    // On this connection's loop, a deadline it waited for came: the drain look of a peer that
    // ended its stream, else the partial line's check.
    void deadline_passed() override;
    // Closes the connection when its partial line waited past the bound and the time its earning
    // bytes bought; else waits for that time.
    void check_partial_line(clock::time_point now);
    // The peer ended its stream: notes the bytes it took since the last look, resets the
    // connection when it has taken none for the partial line bound, else looks again a while
    // later.
    void look_at_the_drain(clock::time_point now);
    // Bytes the peer has taken, as the socket counts them: sent, less what is still on its way
    // (SIO_TCP_INFO), which bytes waiting in its send buffer are not. When closed, or when the
    // system does not say, the bytes of completed writes.
    std::uint64_t bytes_taken_by_peer() const;
    // On this connection's loop: the shared bound chose it.
    void drop_for_shared_limit(std::size_t held);
    static void drop_alive_for_shared_limit(boost::weak_ptr<tcp_connection_base> const& owner, std::size_t held);

    SOCKET socket_;
    boost::shared_ptr<asyncore> core_;
    boost::shared_ptr<connector_impl> connector_;  // empty for accepted connections and after a loss report
    boost::shared_ptr<base_protocol> protocol_;
    std::vector<std::string> write_blocks_;
    std::size_t write_start_;
    bool close_when_drained_;
    bool stream_ended_;  // the peer ended its stream and output waits: the drain is bound
    // Since when the peer has taken none of its output, once its stream ended: that end, then
    // each look that found it had taken bytes.
    std::chrono::steady_clock::time_point output_taken_at_;
    std::uint64_t written_;        // bytes of all writes that completed
    std::uint64_t taken_at_look_;  // of them, what the peer had taken at the last drain look
    bool receive_room_lent_;
    // The room of the output blocks, kept in step with every change.
    std::size_t output_held_;
    // Unsent bytes of the output blocks, kept in step with every write, completion and release.
    std::size_t pending_;
    bool write_limit_reached_;
    bool flush_registered_;    // registered for the end of the current loop step
    bool reported_to_budget_;  // true once account_held_bytes reported to the shared bound
    bool partial_line_waits_;  // the protocol keeps a partial line, since partial_line_since_
    std::chrono::steady_clock::time_point partial_line_since_;
    std::size_t partial_line_bytes_;                                // of the partial line at the last look
    std::size_t partial_line_earning_bytes_;                        // of them, those that earn it time
    std::chrono::steady_clock::time_point partial_line_earned_at_;  // when they last grew
    // What held_bytes() was at the last account_held_bytes, and what the shared bound takes this
    // connection to hold; read and set by the bound on other threads.
    friend class connection_budget;
    std::atomic<std::size_t> held_now_;
    std::atomic<std::size_t> held_known_;
};

}  // namespace soul
