/*
 * Keeps a protocol's received bytes in one vector, with read_offset_ marking where parsing stands
 * and fill_ where received bytes end. append_received adds bytes and consume advances the read
 * position, moving the unread tail to the front once half the buffer is read. A connection can
 * lend its own room with lend_buffer and later reclaim it with take_back_buffer; the bytes still
 * unread are then copied into a buffer the protocol keeps. The remaining virtuals are default
 * hooks that log, do nothing or report nothing pending.
 */
#include "soul/net/base_protocol.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "soul/net/connection.hpp"

namespace soul {

base_protocol::base_protocol() : base_protocol(4096) {}

// The buffer starts at twice half_size: the default 4096 gives 8192 bytes.
base_protocol::base_protocol(unsigned half_size)
    : receive_buffer_(2 * static_cast<std::size_t>(half_size)), read_offset_(0), fill_(0), connection_(nullptr) {}

base_protocol::~base_protocol() = default;

const char* base_protocol::default_port() {
    return nullptr;
}

void base_protocol::connection_made() {
    if (connection_ == nullptr || !connection_->logger()) return;
    SOUL_LOG(connection_->logger(), soul::level::info) << "Connection made\n";
}

void base_protocol::connection_lost() {}

// Reports capacity, not size, so storage reserved but not yet filled counts as held.
std::size_t base_protocol::held_bytes() const {
    return receive_buffer_.capacity();
}

bool base_protocol::has_input_for_next_turn() const {
    return false;
}

base_protocol::unfinished_message base_protocol::look_at_unfinished_message(std::size_t unread_before_parse) {
    unfinished_message message;
    message.bytes = unread_size();
    // waits is true while unparsed bytes remain; ended_some is true when the parse shrank the
    // unread count below what it was before.
    message.waits = message.bytes != 0;
    message.ended_some = message.bytes < unread_before_parse;
    return message;
}

void base_protocol::grow_buffer(std::size_t size) {
    if (size > receive_buffer_.size()) receive_buffer_.resize(size);
}

void base_protocol::move_to_fill(unsigned from, unsigned n) {
    std::memmove(receive_buffer_.data() + fill_, receive_buffer_.data() + from, n);
}

void base_protocol::append_received(const char* bytes, std::size_t count) {
    const std::size_t needed = static_cast<std::size_t>(fill_) + count;
    // Grows by doubling or to the exact need, whichever is larger: size 8192, fill 8000 and count
    // 500 need 8500, so the buffer becomes 16384.
    if (receive_buffer_.size() < needed) receive_buffer_.resize(std::max(2 * receive_buffer_.size(), needed));
    if (count != 0) std::memcpy(receive_buffer_.data() + fill_, bytes, count);
    fill_ += static_cast<unsigned>(count);
}

void base_protocol::keep_only_unread() {
    const unsigned unread = fill_ - read_offset_;
    // Already compact, so no copy is needed; otherwise swapping with an exact copy of the unread
    // bytes also drops the spare capacity.
    if (receive_buffer_.capacity() == unread && read_offset_ == 0) return;
    std::vector<char> kept(receive_buffer_.begin() + read_offset_, receive_buffer_.begin() + fill_);
    receive_buffer_.swap(kept);
    read_offset_ = 0;
    fill_ = unread;
}

void base_protocol::lend_buffer(std::vector<char>&& room, unsigned carried) {
    // Frees the current storage before taking the lent room, so both are never held at once.
    std::vector<char>().swap(receive_buffer_);
    receive_buffer_.swap(room);
    read_offset_ = 0;
    fill_ = carried;
}

std::vector<char> base_protocol::take_back_buffer() {
    std::vector<char> used;
    used.swap(receive_buffer_);
    const unsigned fill = std::min<std::size_t>(fill_, used.size());
    const unsigned offset = std::min(read_offset_, fill);
    // The unread bytes are copied out before the room is returned, so the protocol still has them
    // afterwards.
    if (offset < fill) receive_buffer_.assign(used.begin() + offset, used.begin() + fill);
    read_offset_ = 0;
    fill_ = fill - offset;
    return used;
}

void base_protocol::consume(unsigned count) {
    read_offset_ += count;
    // Compacts once half the buffer is read: with size 8192, read_offset_ 4096 and fill_ 5000, the
    // 904 unread bytes move to the front and fill_ becomes 904.
    if (read_offset_ >= receive_buffer_.size() / 2) {
        std::memmove(receive_buffer_.data(), receive_buffer_.data() + read_offset_, fill_ - read_offset_);
        fill_ -= read_offset_;
        read_offset_ = 0;
    }
}

void base_protocol::put_back_unread(buffer_range const& taken, unsigned consumed) {
    const char* const first = receive_buffer_.data();
    // A buffer that was swapped meanwhile holds none of those bytes: they stay consumed.
    if (taken.data < first || taken.data + taken.length > first + receive_buffer_.size()) return;
    const unsigned start = static_cast<unsigned>(taken.data - first);
    read_offset_ = start + consumed;
    fill_ = start + taken.length;
}

buffer_range base_protocol::take_unread() {
    // The range points into the buffer itself; resetting both offsets means the next append writes
    // over those bytes.
    const buffer_range unread(receive_buffer_.data() + read_offset_, fill_ - read_offset_);
    read_offset_ = 0;
    fill_ = 0;
    return unread;
}

}  // namespace soul
