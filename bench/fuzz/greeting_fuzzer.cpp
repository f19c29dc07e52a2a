// Fuzz target of the event server's greeting decision: the input is what a log listener's one
// receive brought (at most the greeting's bytes, in a buffer of exactly that size), taken as the
// listener takes it: the greeting's text, then the server's choice of the time-to-live form.
// Checks: the text holds no zero byte and is shorter than what was received, and the
// time-to-live form is chosen only for a text that holds "TTL".
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_target.hpp"
#include "service/event_server_core.hpp"
#include "service/log_listener.hpp"

std::string fuzz_target::run(std::uint8_t const* data, std::size_t size) {
    const std::size_t received = std::min<std::size_t>(size, log_listener::greeting_size);
    const std::unique_ptr<char[]> greeting(new char[log_listener::greeting_size]());
    std::copy(data, data + received, greeting.get());

    const std::string text = log_listener::request_text(greeting.get(), received);
    const bool ttl = log_listener::wants_ttl(text);
    if (text.find('\0') != std::string::npos) return "the greeting's text holds a zero byte";
    if (received != 0 && text.size() >= received) return "the greeting's text keeps the last byte received";
    if (ttl && text.find("TTL") == std::string::npos) return "the time-to-live form chosen without TTL in the text";
    return std::string();
}
