/*
 * Redirects std::clog through one process-wide buffer that forwards each write to the most
 * recently installed target, or, once none is left, to the buffer std::clog had before the first
 * install; a mutex serialises installs, removals and writes.
 */
#include "soul/log/log_stream_switch.hpp"

#include <algorithm>
#include <iostream>

namespace soul {

log_stream_switch& log_stream_switch::instance() {
    // Never destroyed: threads may still write to std::clog while static objects are destroyed.
    static log_stream_switch* const the_switch = new log_stream_switch;
    return *the_switch;
}

void log_stream_switch::install(std::streambuf* target) {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.push_back(target);
    // Only the first install takes over std::clog, so earlier_ keeps the original buffer and is
    // never set to this switch itself.
    if (std::clog.rdbuf() != this) earlier_ = std::clog.rdbuf(this);
}

void log_stream_switch::remove(std::streambuf* target) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find(targets_.rbegin(), targets_.rend(), target);
    // Erases the latest matching entry: with targets a, b, a, removing a leaves a, b;
    // next().base() turns the reverse iterator into a forward one at that same element.
    if (found != targets_.rend()) targets_.erase(std::next(found).base());
}

std::streambuf* log_stream_switch::destination() const {
    return targets_.empty() ? earlier_ : targets_.back();
}

log_stream_switch::int_type log_stream_switch::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    std::lock_guard<std::mutex> lock(mutex_);
    std::streambuf* to = destination();
    return to ? to->sputc(traits_type::to_char_type(ch)) : ch;
}

std::streamsize log_stream_switch::xsputn(const char* text, std::streamsize n) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::streambuf* to = destination();
    return to ? to->sputn(text, n) : n;
}

int log_stream_switch::sync() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::streambuf* to = destination();
    return to ? to->pubsync() : 0;
}

}  // namespace soul
