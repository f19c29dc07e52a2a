// log_listener: one program connected to the event server to follow the delivery log. It
// greets once right after connecting (its first receive decides between the plain and the
// time-to-live form) and from then on receives lines, written with overlapped writes so that a
// slow reader never holds up the loop; one whose write takes nothing for a time limit has
// stalled. A read stays pending until its stream ends, so that a reset is seen when it happens;
// a listener that ends its stream (before its greeting too: the empty greeting is the plain
// form) may still read, and one that has gone shows when a write to it fails or stalls. Held by
// boost::shared_ptr. Loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "pal/windows.h"

namespace soul {
class asyncore;
namespace net {
class address_name;
class socket;
}  // namespace net
}  // namespace soul

class log_listener;

// What a listener tells the server that holds it. The server implements it; the listener knows
// nothing more of the server, so the two files do not include each other.
class log_listener_owner {
public:
    // The listener's greeting has decided its form.
    virtual void listener_greeted(log_listener& listener) = 0;
    // A write to the listener failed with the error; the owner disconnects it.
    virtual void listener_failed(log_listener& listener, DWORD error) = 0;
    // The listener's read failed with the error. The owner disconnects it.
    virtual void listener_read_ended(log_listener& listener, DWORD error) = 0;
    // The listener ended its stream (after its greeting, or with an empty one): nothing more is
    // read from it, and it keeps getting its lines.
    virtual void listener_stream_ended(log_listener& listener) = 0;
    // The listener sent more than max_ignored_bytes after its greeting; the owner disconnects it.
    virtual void listener_sent_too_much(log_listener& listener) = 0;
    // Lines have waited for the listener for its stall time limit and its write has taken none
    // of them: it reads nothing. The owner disconnects it.
    virtual void listener_stalled(log_listener& listener) = 0;

protected:
    ~log_listener_owner() = default;
};

class log_listener : public boost::enable_shared_from_this<log_listener> {
public:
    // Bytes of the greeting's one receive, and of each later receive.
    static const unsigned greeting_size = 64;
    // Bytes a listener may send after its greeting: they are read and dropped. One that sends
    // more is disconnected, so that a sender costs the loop a bounded number of reads.
    static constexpr std::size_t max_ignored_bytes = 64 * 1024;
    // Bytes that may wait for one listener behind its write in flight; a listener that lets
    // more pile up is not reading and is disconnected. A single event longer than this still
    // goes to a listener for which no other line waits.
    static const std::size_t max_pending_bytes = 1024 * 1024;

    // A listener on an accepted socket of the server's loop, connected from the peer; it waits
    // for its greeting. When a write to it has been in flight for the stall time limit, it has
    // stalled (listener_stalled).
    log_listener(boost::shared_ptr<soul::net::socket> const& socket, boost::shared_ptr<soul::asyncore> const& loop,
                 log_listener_owner* server, soul::net::address_name const& peer,
                 unsigned long stall_time_limit_milliseconds);

    // Issues the listener's read, kept pending until its stream ends: its first receive is the
    // greeting; what comes later is read and dropped. A listener that sends nothing within the
    // time limit gets the plain form, and so does one whose stream ends before it sent a byte
    // (its first receive is empty). Either way the server hears of it (listener_greeted). A
    // failed read tells the server that the listener has gone (listener_read_ended); the end of
    // the stream, that it only stopped sending (listener_stream_ended).
    void start_greeting(unsigned long time_limit_milliseconds);

    // Queues the listener's form of one event, each text with its line end already added.
    // While the greeting is awaited, both forms are kept until it decides. False when lines
    // already wait behind the write in flight and the event would take them past the server's
    // bound: the listener is not taking its lines, and nothing is queued. When no line waits
    // there, an event of any length is taken.
    bool queue_event(std::string const& line, std::string const& line_with_ttl);

    // Bytes handed to the listener and not yet written (both forms while the greeting is awaited).
    std::size_t pending_bytes() const;

    // Forgets the server and shuts down and closes the socket; transfers still in flight end
    // with the socket. A second call does nothing.
    void close();

    // The text of a greeting: the received bytes without the last one, cut before the first
    // zero byte; empty when nothing was received.
    static std::string request_text(char const* received, std::size_t count);

    // True when the greeting holds the token "TTL": tokens are split at white space, each
    // punctuation character is a token of its own, and case matters.
    static bool wants_ttl(std::string request);

    bool greeted() const { return greeted_; }
    // It ended its stream and no write to it since has shown that it still reads: it may have
    // gone for good (see lines_written).
    bool may_have_gone() const { return stream_ended_ && writes_after_end_ < writes_that_show_a_reader; }
    SOCKET number() const { return number_; }
    // The peer's numeric host.
    std::string const& address() const { return address_; }
    // The peer's numeric host and port, for log lines.
    std::string const& peer() const { return peer_; }
    unsigned long stall_time_limit_milliseconds() const { return stall_time_limit_milliseconds_; }
    // The greeting asked for the time-to-live text; false until greeted.
    bool ttl_wanted() const { return ttl_wanted_; }

private:
    // Writes issued after the end of the stream that must complete before the listener is known
    // to read (see lines_written).
    static const unsigned writes_that_show_a_reader = 2;

    class input_reader;
    class line_writer;

    // True when the listener takes that many more bytes (see queue_event).
    bool takes(std::size_t bytes) const;
    void start_read();
    // A receive ended: the greeting, bytes to drop, the end of the stream or a failure.
    void input_received(DWORD error, DWORD bytes);
    static void greeting_time_limit_reached(boost::weak_ptr<log_listener> const& listener);
    // The greeting has decided the form: the server is told, and the lines kept meanwhile go out.
    void take_greeting(std::string const& text);
    void start_write();
    void lines_written(DWORD error, DWORD bytes);
    // Looks at the write in flight after the delay, unless a look is due already.
    void schedule_stall_check(std::chrono::steady_clock::duration delay);
    // The write in flight has taken nothing for the stall time limit: the server hears of it.
    // Otherwise the next look is due when the limit would be reached.
    static void stall_check_due(boost::weak_ptr<log_listener> const& listener);

    boost::shared_ptr<soul::net::socket> socket_;  // owns the listener's socket
    bool ttl_wanted_;
    boost::shared_ptr<soul::asyncore> loop_;
    log_listener_owner* server_;  // null once closed
    SOCKET number_;               // the socket's handle value: the listener's number in log lines
    bool greeted_;
    bool stream_ended_;
    bool write_in_flight_;
    bool write_after_end_;          // the write in flight was issued after the end of the stream
    unsigned writes_after_end_;     // writes issued after the end that completed, up to the two that count
    char greeting_[greeting_size];  // the greeting's receive, then each later one
    std::size_t ignored_bytes_;     // received after the greeting and dropped
    std::string held_plain_;        // events kept while the greeting is awaited, in the plain form
    std::string held_ttl_;          // the same events in the time-to-live form
    std::string writing_;           // the bytes of the write in flight; unchanged while it is
    std::string queued_;            // bytes waiting for the next write
    std::string address_;           // the peer's numeric host
    std::string peer_;              // the peer's numeric host and port
    unsigned long stall_time_limit_milliseconds_;
    std::chrono::steady_clock::time_point write_started_;  // when the write in flight was issued
    bool stall_check_pending_;                             // a look at the write in flight is due
};
