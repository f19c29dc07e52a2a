#include "service/log_listener.hpp"

#include <cctype>
#include <cstring>

#include <boost/weak_ptr.hpp>

#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port_interface.hpp"
#include "soul/net/address_name.hpp"
#include "soul/net/socket.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/loop/transfer_target.hpp"

// The target of the listener's receives.
class log_listener::input_reader : public soul::transfer_target {
public:
    explicit input_reader(boost::shared_ptr<log_listener> const& listener) : listener_(listener) {}

    void transfer_completed(soul::transfer_request* request, DWORD error, DWORD bytes) override {
        delete request;
        listener_->input_received(error, bytes);
    }

private:
    boost::shared_ptr<log_listener> listener_;
};

// The target of a write of queued lines.
class log_listener::line_writer : public soul::transfer_target {
public:
    explicit line_writer(boost::shared_ptr<log_listener> const& listener) : listener_(listener) {}

    void transfer_completed(soul::transfer_request* request, DWORD error, DWORD bytes) override {
        delete request;
        listener_->lines_written(error, bytes);
    }

private:
    boost::shared_ptr<log_listener> listener_;
};

log_listener::log_listener(boost::shared_ptr<soul::net::socket> const& socket,
                           boost::shared_ptr<soul::asyncore> const& loop, log_listener_owner* server,
                           soul::net::address_name const& peer, unsigned long stall_time_limit_milliseconds)
    : socket_(socket),
      ttl_wanted_(false),
      loop_(loop),
      server_(server),
      number_(socket->get()),
      greeted_(false),
      stream_ended_(false),
      write_in_flight_(false),
      write_after_end_(false),
      writes_after_end_(0),
      ignored_bytes_(0),
      address_(peer.host),
      peer_(peer.text()),
      stall_time_limit_milliseconds_(stall_time_limit_milliseconds),
      stall_check_pending_(false) {
    std::memset(greeting_, 0, sizeof greeting_);
}

void log_listener::start_greeting(unsigned long time_limit_milliseconds) {
    start_read();
    boost::weak_ptr<log_listener> waiting = shared_from_this();
    loop_->run_later([waiting] { greeting_time_limit_reached(waiting); }, "event_server::greeting",
                     time_limit_milliseconds);
}

std::string log_listener::request_text(char const* received, std::size_t count) {
    if (count == 0) return std::string();
    std::string text(received, count - 1);
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.erase(zero);
    return text;
}

void log_listener::start_read() {
    const HANDLE handle = reinterpret_cast<HANDLE>(socket_->get());
    soul::transfer_request* request = new soul::transfer_request(
        loop_, handle, boost::shared_ptr<input_reader>(new input_reader(shared_from_this())));
    loop_->get_completion_port().async_read(request, greeting_, greeting_size);
}

void log_listener::input_received(DWORD error, DWORD bytes) {
    // Closed: the read ended with the socket.
    if (server_ == nullptr) return;
    if (error != 0) {
        // The listener has gone; the server disconnects it, whatever it still had to write.
        server_->listener_read_ended(*this, error);
        return;
    }
    if (bytes == 0) {
        // It ended its stream, as `echo TICKER | nc -N` does, and may still read. An end before
        // any byte is an empty greeting, as `nc -N HOST 6300 </dev/null` sends: the plain form.
        // No read is issued again: one would find the end at once, over and over.
        stream_ended_ = true;
        if (!greeted_) take_greeting(std::string());
        if (server_ != nullptr) server_->listener_stream_ended(*this);
        return;
    }
    if (!greeted_) {
        take_greeting(request_text(greeting_, bytes));
    } else {
        // Listeners only greet: what follows is dropped, up to a bound.
        ignored_bytes_ += bytes;
        if (ignored_bytes_ > max_ignored_bytes) {
            server_->listener_sent_too_much(*this);
            return;
        }
    }
    if (server_ != nullptr) start_read();
}

void log_listener::greeting_time_limit_reached(boost::weak_ptr<log_listener> const& waiting) {
    boost::shared_ptr<log_listener> listener = waiting.lock();
    if (!listener || listener->greeted_ || listener->server_ == nullptr) return;
    // The read stays pending: a greeting that comes later is dropped, and it still tells when
    // the listener goes.
    listener->take_greeting(std::string());
}

void log_listener::take_greeting(std::string const& text) {
    greeted_ = true;
    ttl_wanted_ = wants_ttl(text);
    server_->listener_greeted(*this);
    std::string held;
    held.swap(ttl_wanted_ ? held_ttl_ : held_plain_);
    held_plain_.clear();
    held_ttl_.clear();
    if (held.empty()) return;
    queued_ += held;
    start_write();
}

bool log_listener::queue_event(std::string const& line, std::string const& line_with_ttl) {
    if (server_ == nullptr) return true;
    if (!greeted_) {
        if (!takes(line.size() + line_with_ttl.size())) return false;
        held_plain_ += line;
        held_ttl_ += line_with_ttl;
        return true;
    }
    std::string const& chosen = ttl_wanted_ ? line_with_ttl : line;
    if (!takes(chosen.size())) return false;
    queued_ += chosen;
    start_write();
    return true;
}

bool log_listener::takes(std::size_t bytes) const {
    // The bound tells a listener that stops reading: lines pile up behind the write in
    // flight. When none wait there, a line of any length is taken; the write in flight is
    // not counted, as its completion may still be on its way when the listener has read it.
    const std::size_t queued = greeted_ ? queued_.size() : held_plain_.size() + held_ttl_.size();
    return queued == 0 || queued + bytes <= max_pending_bytes;
}

std::size_t log_listener::pending_bytes() const {
    return held_plain_.size() + held_ttl_.size() + writing_.size() + queued_.size();
}

void log_listener::start_write() {
    if (write_in_flight_ || server_ == nullptr) return;
    if (writing_.empty()) writing_.swap(queued_);
    if (writing_.empty()) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(socket_->get());
    soul::transfer_request* request =
        new soul::transfer_request(loop_, handle, boost::shared_ptr<line_writer>(new line_writer(shared_from_this())));
    write_in_flight_ = true;
    write_after_end_ = stream_ended_;
    // Each write issued is a fresh start: the one before has taken its bytes.
    write_started_ = std::chrono::steady_clock::now();
    schedule_stall_check(std::chrono::milliseconds(stall_time_limit_milliseconds_));
    loop_->get_completion_port().async_write(request, writing_.data(), static_cast<DWORD>(writing_.size()));
}

void log_listener::schedule_stall_check(std::chrono::steady_clock::duration delay) {
    if (stall_check_pending_) return;
    stall_check_pending_ = true;
    // Rounded up: a look that came early would only look again.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    boost::weak_ptr<log_listener> checked = shared_from_this();
    loop_->run_later([checked] { stall_check_due(checked); }, "event_server::stall",
                     static_cast<unsigned long>(milliseconds));
}

void log_listener::stall_check_due(boost::weak_ptr<log_listener> const& checked) {
    boost::shared_ptr<log_listener> listener = checked.lock();
    if (!listener) return;
    listener->stall_check_pending_ = false;
    if (listener->server_ == nullptr || !listener->write_in_flight_) return;
    // Lines queued meanwhile do not count: only a write that ends shows the listener reads.
    const std::chrono::milliseconds limit(listener->stall_time_limit_milliseconds_);
    const std::chrono::steady_clock::duration taken_nothing_for =
        std::chrono::steady_clock::now() - listener->write_started_;
    if (taken_nothing_for >= limit) {
        listener->server_->listener_stalled(*listener);
        return;
    }
    listener->schedule_stall_check(limit - taken_nothing_for);
}

void log_listener::lines_written(DWORD error, DWORD bytes) {
    write_in_flight_ = false;
    if (server_ == nullptr) return;
    if (error == 0 && bytes == 0) error = WSAECONNABORTED;
    if (error != 0) {
        // Tells the server, which disconnects this listener.
        server_->listener_failed(*this, error);
        return;
    }
    // A peer that closed altogether still takes the first write after its end (its system answers
    // the bytes with a reset), and the write after that one fails; a peer that only ended its
    // sending side takes both. So a listener whose second write issued after its end has
    // completed still reads, and is a listener like any other; until then it may have gone, which
    // nothing else tells while no events flow. A write in flight at the end does not count: it
    // was taken before.
    if (write_after_end_ && writes_after_end_ < writes_that_show_a_reader) ++writes_after_end_;
    writing_.erase(0, bytes);
    start_write();
}

void log_listener::close() {
    if (server_ == nullptr) return;
    server_ = nullptr;
    held_plain_.clear();
    held_ttl_.clear();
    queued_.clear();
    socket_->close();
}

bool log_listener::wants_ttl(std::string request) {
    std::string token;
    bool found = false;
    const auto finish_token = [&] {
        if (token == "TTL") found = true;
        token.clear();
    };
    for (char c : request) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            finish_token();
        } else if (std::ispunct(byte)) {
            finish_token();
            token = c;
            finish_token();
        } else {
            token += c;
        }
    }
    finish_token();
    return found;
}
