#include "soul/net/tcp_connection_base.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "connection_budget.hpp"
#include "soul/net/freed_memory.hpp"
#include "output_block_pool.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/connector_impl.hpp"
#include "soul/log/escape_for_log.hpp"
#include "soul/os/one_line.hpp"
#include "soul/net/scoped_socket.hpp"
#include "soul/os/socket_error.hpp"

namespace soul {

namespace {

// A block that has this much room is not grown any more: further bytes start a new block, so
// that a large block is never copied to add a little to it.
const std::size_t block_growth_limit = 1024 * 1024;
// A string at least this long handed to write_string becomes a block of its own, uncopied.
const std::size_t own_block_size = 64 * 1024;

std::atomic<unsigned long> partial_line_bound(tcp_connection_base::default_partial_line_bound_milliseconds);

}  // namespace

tcp_connection_base::tcp_connection_base(tcp_connection_parameters& parameters)
    : logged_connection(parameters.name, parameters.logger),
      socket_(parameters.socket),
      core_(parameters.core),
      connector_(parameters.connector),
      protocol_(parameters.protocol),
      write_start_(0),
      close_when_drained_(false),
      stream_ended_(false),
      output_taken_at_(),
      written_(0),
      taken_at_look_(0),
      receive_room_lent_(false),
      output_held_(0),
      pending_(0),
      write_limit_reached_(false),
      flush_registered_(false),
      reported_to_budget_(false),
      partial_line_waits_(false),
      partial_line_bytes_(0),
      partial_line_earning_bytes_(0),
      held_now_(0),
      held_known_(0) {
    // Counted by the shared bound from the start, before any report; no output block is held
    // until the first write.
    connection_budget::instance().enter(*this, output_held_);
    if (connector_) connector_->connection_opened(this);
}

tcp_connection_base::~tcp_connection_base() {
    // First, so the budget never picks a connection that is ending.
    connection_budget::instance().leave(*this);
    // What it still held and its own objects are freed now: due returns are scheduled on its
    // loop, however the connection closed.
    freed_memory::note(held_known_.load() + own_bytes, core_.get());
    if (protocol_ && protocol_->get_connection() == this) protocol_->set_connection(nullptr);
    // A connection can end without a loss report (its next read refused while the loop shuts
    // down): the connector must not keep pointing at it.
    release_connector();
    net::close_socket(socket_);
}

void tcp_connection_base::release_connector() {
    if (!connector_) return;
    connector_->connection_ended(this);
    connector_.reset();
}

void tcp_connection_base::write(buffer_range const& data) {
    if (!output_accepts(data.data, data.length)) return;
    queue_output(data.data, data.length);
}

void tcp_connection_base::write_string(std::string&& bytes) {
    if (bytes.size() < own_block_size) {
        write(buffer_range(bytes.data(), static_cast<unsigned>(bytes.size())));
        return;
    }
    if (!output_accepts(bytes.data(), bytes.size())) return;
    const std::size_t count = bytes.size();
    if (write_blocks_.empty()) {
        output_held_ += bytes.capacity();
        write_blocks_.push_back(std::move(bytes));
        write_start_ = 0;
    } else if (write_blocks_.size() == 1 && !write_in_flight() && pending_ == 0) {
        // Nothing waits: the string becomes the only block, the written one goes back.
        std::string& last = write_blocks_.back();
        output_held_ -= last.capacity();
        if (output_block_pool* const pool = output_block_pool::of_this_thread()) pool->give_back(std::move(last));
        last = std::move(bytes);
        output_held_ += last.capacity();
        write_start_ = 0;
    } else {
        output_held_ += bytes.capacity();
        write_blocks_.push_back(std::move(bytes));
    }
    pending_ += count;
    account_held_bytes();
    send_or_gather();
}

bool tcp_connection_base::output_accepts(const char* bytes, std::size_t count) {
    if (count == 0) {
        SOUL_LOG(logger(), soul::level::trace) << "Empty data: NOOP\n";
        return false;
    }
    if (write_limit_reached_) return false;
    if (soul::logs(logger(), soul::level::trace)) {
        std::ostream& out = logger()->stream(soul::level::trace);
        out << "Buffering for writing ";
        quote_for_log(out, bytes, static_cast<unsigned>(count));
        out << "\n";
    }
    if (pending_bytes() + count > max_write_buffer_size) {
        // The peer does not take what is written: drop the connection rather than memory.
        write_limit_reached_ = true;
        SOUL_LOG(logger(), soul::level::failure)
            << "Write buffer limit of " << max_write_buffer_size << " bytes reached; closing the connection.\n";
        boost::shared_ptr<std::exception> reason =
            boost::make_shared<std::runtime_error>("Write buffer limit exceeded");
        // Lost on the next step, not inside the protocol's own write call.
        core_->run_on_main_thread(boost::bind(&tcp_connection_base::connection_lost, shared_from_this(), reason),
                                  "tcp_connection::write_buffer_limit");
        return false;
    }
    return true;
}

void tcp_connection_base::queue_output(const char* bytes, std::size_t count) {
    block_for(count).append(bytes, count);
    pending_ += count;
    account_held_bytes();
    send_or_gather();
}

std::string& tcp_connection_base::block_for(std::size_t count) {
    // The last block takes the bytes unless the transport writes from it.
    if (!write_blocks_.empty() && !(write_blocks_.size() == 1 && write_in_flight())) {
        std::string& last = write_blocks_.back();
        if (last.capacity() - last.size() >= count) return last;
        if (last.capacity() < block_growth_limit) {
            // Room grows by doubling, or to what is needed; new room is not filled.
            const std::size_t before = last.capacity();
            last.reserve(std::max(2 * last.capacity(), last.size() + count));
            output_held_ += last.capacity() - before;
            return last;
        }
    }
    output_block_pool* const pool = output_block_pool::of_this_thread();
    write_blocks_.push_back(pool != nullptr ? pool->take(count) : output_block_pool::new_block(count));
    std::string& added = write_blocks_.back();
    output_held_ += added.capacity();
    return added;
}

buffer_range tcp_connection_base::next_write() {
    drop_written_blocks();
    if (pending_bytes() == 0) return buffer_range();
    std::string const& first = write_blocks_.front();
    const std::size_t count = std::min<std::size_t>(first.size() - write_start_, max_write_size);
    return buffer_range(first.data() + write_start_, static_cast<unsigned>(count));
}

void tcp_connection_base::drop_written_blocks() {
    // Written blocks go back to the thread's pool: a connection that has sent all holds none.
    output_block_pool* const pool = output_block_pool::of_this_thread();
    std::size_t written = 0;
    while (written < write_blocks_.size() && write_start_ >= write_blocks_[written].size()) {
        output_held_ -= write_blocks_[written].capacity();
        if (pool != nullptr) pool->give_back(std::move(write_blocks_[written]));
        write_start_ = 0;
        ++written;
    }
    write_blocks_.erase(write_blocks_.begin(), write_blocks_.begin() + static_cast<std::ptrdiff_t>(written));
    if (write_blocks_.size() != 1) return;
    std::string& first = write_blocks_.front();
    if (first.capacity() <= block_growth_limit && write_start_ >= first.capacity() / 2) {
        // Later writes append to this block: the written half is room for them.
        first.erase(0, write_start_);
        write_start_ = 0;
    }
}

void tcp_connection_base::release_output() {
    output_block_pool* const pool = output_block_pool::of_this_thread();
    // The transport still sends from the first block while a write is in flight: it stays until
    // the write completes.
    const std::size_t kept = write_in_flight() && !write_blocks_.empty() ? 1 : 0;
    if (pool != nullptr)
        for (std::size_t i = kept; i < write_blocks_.size(); ++i) pool->give_back(std::move(write_blocks_[i]));
    write_blocks_.resize(kept);
    write_start_ = kept != 0 ? write_blocks_.front().size() : 0;
    pending_ = 0;
    output_held_ = kept != 0 ? write_blocks_.front().capacity() : 0;
    account_held_bytes();
}

std::size_t tcp_connection_base::pending_bytes() const {
    return pending_;
}

std::size_t tcp_connection_base::held_bytes() const {
    std::size_t held = output_held_;
    if (protocol_ && protocol_->get_connection() == this) {
        held += protocol_->held_bytes();
        if (receive_room_lent_) held -= std::min(held, protocol_->buffer_capacity());
    }
    return held;
}

void tcp_connection_base::account_held_bytes() {
    const std::size_t held = held_bytes();
    // Published before the step is read: a bound that reads every connection's storage while
    // shrinking its step sees this, or this sees the shrunken step.
    if (held_now_.load(std::memory_order_relaxed) != held) held_now_.store(held);
    connection_budget& budget = connection_budget::instance();
    const std::size_t step = budget.report_step();
    const std::size_t known = held_known_.load();
    const std::size_t change = held > known ? held - known : known - held;
    // The first report makes this connection one the bound can pick; small changes (below the
    // step, which shrinks near the bound) stay here, but not a drop to nothing.
    if (reported_to_budget_ && (change == 0 || (change < step && (held != 0 || known == 0)))) return;
    reported_to_budget_ = true;
    // What the connection let go of counts towards giving memory back to the system.
    if (held < known) freed_memory::note(known - held, core_.get());
    budget.hold(
        *this, held,
        [this](tcp_connection_base& picked, boost::weak_ptr<tcp_connection_base> const& owner, std::size_t bytes) {
            if (&picked == this) write_limit_reached_ = true;
            // Lost on its own loop's next step, not inside a write; the task holds it weakly, so
            // the connection never ends on this thread or on a loop that drops the task.
            picked.core_->run_on_main_thread(
                boost::bind(&tcp_connection_base::drop_alive_for_shared_limit, owner, bytes),
                "tcp_connection::shared_limit");
        });
}

void tcp_connection_base::drop_alive_for_shared_limit(boost::weak_ptr<tcp_connection_base> const& owner,
                                                      std::size_t held) {
    if (boost::shared_ptr<tcp_connection_base> connection = owner.lock()) connection->drop_for_shared_limit(held);
}

void tcp_connection_base::drop_for_shared_limit(std::size_t held) {
    if (socket_ == INVALID_SOCKET) return;
    write_limit_reached_ = true;
    SOUL_LOG(logger(), soul::level::failure)
        << "Limit of " << max_held_bytes_all_connections()
        << " bytes held by all connections reached; closing this connection, which holds " << held << " bytes.\n";
    connection_lost(boost::make_shared<std::runtime_error>("Limit of bytes held by all connections exceeded"));
}

std::size_t tcp_connection_base::max_held_bytes_all_connections() {
    return connection_budget::instance().limit();
}

void tcp_connection_base::set_max_held_bytes_all_connections(std::size_t bytes) {
    connection_budget::instance().set_limit(bytes);
}

std::size_t tcp_connection_base::held_bytes_all_connections() {
    return connection_budget::instance().total();
}

void tcp_connection_base::use_buffering(bool flag) {
    const int value = flag ? 1 : 0;
    const int result =
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value), sizeof value);
    if (result != 0) SOUL_LOG(logger(), soul::level::failure) << "setsockopt TCP_NODELAY ---> " << result << "\n";
}

asyncore& tcp_connection_base::get_asyncore() {
    return *core_;
}

void tcp_connection_base::lose_connection() {
    close_when_drained_ = true;
    core_->run_on_main_thread(boost::bind(&tcp_connection_base::check_write_or_close, shared_from_this()),
                              "tcp_connection::lose_connection");
}

IPv4Address tcp_connection_base::get_host() {
    IPv4Address host;
    host.protocol_name = "TCP";
    sockaddr_in local{};
    int local_length = sizeof local;
    host.port =
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &local_length) == 0 ? ntohs(local.sin_port) : -1;
    sockaddr_in peer{};
    int peer_length = sizeof peer;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0)
        host.host = inet_ntoa(peer.sin_addr);
    else
        host.host = net::socket_error_message("getpeername", WSAGetLastError());
    return host;
}

void tcp_connection_base::stop_writing() {}

void tcp_connection_base::stop_reading() {}

void tcp_connection_base::start_write_transfer_if_not_already_started() {}

bool tcp_connection_base::write_in_flight() const {
    return false;
}

void tcp_connection_base::data_received(int n) {
    if (!protocol_ || protocol_->get_connection() == nullptr) return;
    const std::size_t unread_unparsed = std::size_t{protocol_->unread_size()} + static_cast<unsigned>(n);
    const char* const added = protocol_->fill_position();
    protocol_->add_received(static_cast<unsigned>(n));
    if (soul::logs(logger(), soul::level::incoming)) {
        std::ostream& out = logger()->stream(soul::level::incoming);
        out << "> ";
        quote_for_log(out, added, static_cast<unsigned>(n));
        out << "\n";
    }
    protocol_->received_data_added_to_buffer();
    // The reader may have grown the receive buffer, and the protocol may keep what it read.
    account_held_bytes();
    watch_partial_line(unread_unparsed);
}

void tcp_connection_base::resume_input() {
    if (!protocol_ || protocol_->get_connection() == nullptr) return;
    const std::size_t unread_unparsed = protocol_->unread_size();
    protocol_->received_data_added_to_buffer();
    account_held_bytes();
    watch_partial_line(unread_unparsed);
}

unsigned long tcp_connection_base::partial_line_bound_milliseconds() {
    return partial_line_bound.load();
}

void tcp_connection_base::set_partial_line_bound_milliseconds(unsigned long milliseconds) {
    partial_line_bound.store(milliseconds);
}

void tcp_connection_base::watch_partial_line(std::size_t unread_unparsed) {
    // A connection a connector opened waits on its server, which may be quiet as long as it likes.
    if (connector_ || socket_ == INVALID_SOCKET || !protocol_ || protocol_->get_connection() != this) return;
    const base_protocol::unfinished_message message = protocol_->look_at_unfinished_message(unread_unparsed);
    if (!message.waits) {
        // The deadline, if any, stays: it finds nothing to do when it comes.
        partial_line_waits_ = false;
        return;
    }
    // Only a message's end is progress: bytes added to the partial one are not, though those
    // that earn time buy it more.
    if (!partial_line_waits_ || message.ended_some) {
        partial_line_waits_ = true;
        partial_line_since_ = clock::now();
        partial_line_earned_at_ = partial_line_since_;
        partial_line_earning_bytes_ = 0;
    }
    if (message.earning_bytes > partial_line_earning_bytes_) partial_line_earned_at_ = clock::now();
    partial_line_earning_bytes_ = message.earning_bytes;
    partial_line_bytes_ = message.bytes;
    // A deadline already waited for is no later than this one: when it comes, the check waits on.
    if (!waits_for_deadline())
        core_->deadlines().wait(*this,
                                partial_line_since_ + std::chrono::milliseconds(partial_line_bound_milliseconds()));
}

void tcp_connection_base::deadline_passed() {
    if (socket_ == INVALID_SOCKET) return;
    const clock::time_point now = clock::now();
    if (stream_ended_)
        look_at_the_drain(now);
    else if (partial_line_waits_)
        check_partial_line(now);
}

void tcp_connection_base::check_partial_line(clock::time_point now) {
    const unsigned long bound = partial_line_bound_milliseconds();
    const std::chrono::milliseconds whole_bound(bound);
    // The bound, and a second more for every partial_line_min_bytes_per_second earning bytes,
    // but never more than a whole bound after the last of them arrived.
    const std::chrono::milliseconds earned(partial_line_earning_bytes_ * 1000 / partial_line_min_bytes_per_second);
    const auto deadline = std::min(partial_line_since_ + whole_bound + earned, partial_line_earned_at_ + whole_bound);
    if (now < deadline) {
        // A message ended, or bytes earned time, since the deadline was set.
        core_->deadlines().wait(*this, deadline);
        return;
    }
    const std::size_t unread = partial_line_bytes_;
    SOUL_LOG(logger(), soul::level::failure)
        << "No complete line within " << bound << " ms"
        << (partial_line_earning_bytes_ == 0 ? "" : " and the time its counted bytes earned")
        << "; closing this connection, which holds " << unread << " bytes of a partial line.\n";
    connection_lost(boost::make_shared<std::runtime_error>("Partial line not completed in time"));
}

void tcp_connection_base::bytes_written(int n) {
    const std::size_t pending = pending_bytes();
    std::size_t count = std::min<std::size_t>(static_cast<unsigned>(n), pending);
    if (soul::logs(logger(), soul::level::outgoing) && !write_blocks_.empty()) {
        // The transport wrote from the first block.
        std::string const& first = write_blocks_.front();
        std::ostream& out = logger()->stream(soul::level::outgoing);
        out << "< ";
        quote_for_log(out, first.data() + write_start_,
                      static_cast<unsigned>(std::min(count, first.size() - write_start_)));
        out << "\n";
    }
    SOUL_LOG(logger(), soul::level::trace) << "Bytes written. Write buffer size before pop: " << pending << "\n";
    while (count > 0 && !write_blocks_.empty()) {
        const std::size_t taken = std::min(count, write_blocks_.front().size() - write_start_);
        write_start_ += taken;
        pending_ -= taken;
        count -= taken;
        if (count > 0) drop_written_blocks();
    }
    drop_written_blocks();
    SOUL_LOG(logger(), soul::level::trace) << "Bytes left in write buffer: " << pending_bytes() << "\n";
    written_ += static_cast<unsigned>(std::max(n, 0));
    account_held_bytes();
}

void tcp_connection_base::input_stream_ended() {
    SOUL_LOG(logger(), soul::level::incoming) << "End of input data stream.\n";
    if (pending_bytes() > 0 && socket_ != INVALID_SOCKET) {
        // The replies to what the peer sent before its end still go out (a peer that sends its
        // request and its close together waits for them): the connection closes once they are
        // written.
        close_when_drained_ = true;
        stream_ended_ = true;
        partial_line_waits_ = false;
        output_taken_at_ = clock::now();
        taken_at_look_ = bytes_taken_by_peer();
        check_write_or_close();
        if (socket_ != INVALID_SOCKET) look_at_the_drain(output_taken_at_);
        return;
    }
    connection_lost(boost::make_shared<std::runtime_error>("End of input data stream"));
}

std::uint64_t tcp_connection_base::bytes_taken_by_peer() const {
    if (socket_ == INVALID_SOCKET) return written_;
    DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    const bool told =
        WSAIoctl(socket_, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr) == 0;
    // Sent, less what is still on its way: what the peer's system acknowledged.
    return told && info.BytesOut >= info.BytesInFlight ? info.BytesOut - info.BytesInFlight : written_;
}

void tcp_connection_base::look_at_the_drain(clock::time_point now) {
    // A peer that ended its stream and does not read its replies would keep the connection for
    // good: it has the same time as a partial line to take some of them, and again after each
    // look that found it took some. The system's send buffer takes megabytes at once and makes
    // room for more only in large steps, so what counts is what the peer's system acknowledged,
    // looked at a few times a bound, at least once a second.
    const std::uint64_t taken = bytes_taken_by_peer();
    if (taken > taken_at_look_) {
        taken_at_look_ = taken;
        output_taken_at_ = now;
    }
    const unsigned long bound = partial_line_bound_milliseconds();
    const auto given_up_at = output_taken_at_ + std::chrono::milliseconds(bound);
    if (now < given_up_at) {
        const std::chrono::milliseconds look_every(std::clamp<unsigned long>(bound / 10, 1, 1000));
        core_->deadlines().wait(*this, std::min(now + look_every, given_up_at));
        return;
    }
    // What waits for the peer, this connection's and its socket's: all it was given to send, less
    // what the peer took (which may include bytes of a write still in progress).
    const std::uint64_t given = written_ + pending_bytes();
    const std::uint64_t held = given - std::min(given, taken);
    SOUL_LOG(logger(), soul::level::failure)
        << "The peer ended its stream and has taken none of its replies for " << bound
        << " ms; resetting this connection, which holds " << held << " bytes of them.\n";
    // A reset, not the orderly end: a peer must not take the replies it got for all of them.
    net::reset_socket(socket_);
    connection_lost(boost::make_shared<std::runtime_error>("Replies not taken in time"));
}

void tcp_connection_base::connection_lost(boost::shared_ptr<std::exception> reason) {
    // Keeps this connection alive to the end, even when the reports drop the last holder.
    boost::shared_ptr<tcp_connection_base> self = shared_from_this();
    // Nothing is left to wait for.
    stop_waiting();
    stop_writing();
    stop_reading();
    net::close_socket(socket_);
    release_output();
    std::exception_ptr failure;
    if (protocol_ && protocol_->get_connection() != nullptr) {
        SOUL_LOG(logger(), soul::level::connection)
            << "Connection lost. " << one_line(reason ? reason->what() : "") << "\n";
        protocol_->set_connection(nullptr);
        // What the protocol holds counts no more: the bound of all connections is for the living.
        account_held_bytes();
        try {
            protocol_->connection_lost();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (connector_) {
        // Released before the factory hears of it, so the report is made once whatever the
        // factory does (connect again, or throw).
        boost::shared_ptr<connector_impl> opened_by = connector_;
        release_connector();
        if (opened_by->factory()) opened_by->factory()->client_connection_lost(opened_by, reason);
    }
    if (failure) std::rethrow_exception(failure);
}

void tcp_connection_base::send_or_gather() {
    if (!core_->gathers_output()) {
        start_write_transfer_if_not_already_started();
        return;
    }
    // A write in flight starts the next one as it completes; a registered connection writes
    // everything at the step's end.
    if (flush_registered_ || write_in_flight()) return;
    flush_registered_ = true;
    core_->flush_at_step_end(shared_from_this());
}

void tcp_connection_base::flush_gathered() {
    flush_registered_ = false;
    if (socket_ != INVALID_SOCKET) start_write_transfer_if_not_already_started();
}

void tcp_connection_base::check_write_or_close() {
    if (pending_bytes() > 0 && socket_ != INVALID_SOCKET) {
        send_or_gather();
        return;
    }
    stop_writing();
    if (close_when_drained_) {
        SOUL_LOG(logger(), soul::level::trace) << "Socket is drained.  Closing it.\n";
        connection_lost(boost::make_shared<std::runtime_error>("Drained socket closed"));
    }
}

}  // namespace soul
