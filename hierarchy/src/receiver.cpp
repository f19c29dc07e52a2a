#include "hierarchy/receiver.hpp"

#include <cstdint>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/bind/bind.hpp>

#include "soul/log/peer_text.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"
#include "yaml/parse_document.hpp"

namespace {

// One record on the standard log stream: the whole text in one write, so that lines of the
// receive thread and of the host's thread never interleave inside it.
void log_line(std::string const& text) {
    std::clog << text << std::flush;
}

// The head of each kind of report, in the order of report_kind. A report in full starts with
// it; a count line is the head, ": ", the count and " more since the last report".
const char* const report_heads[] = {
    "Bad YAML received in Brontel UDP packet",
    "Brontel UDP packet longer than 40960 bytes ignored",
    "Brontel UDP packet transfer failed",
    "Brontel UDP packet ignored: its \"put\" holds no mapping",
    "Brontel feed store full",
    "Brontel receiver skipped a datagram",
};
static_assert(receiver::datagram_size == 40960, "the report of a long datagram names its size");

// The sender's IPv4 address and port, as 192.0.2.7:5000.
std::string address_text(sockaddr_in const& address) {
    char host[INET_ADDRSTRLEN] = "?";
    if (address.sin_family != AF_INET || inet_ntop(AF_INET, &address.sin_addr, host, sizeof host) == nullptr)
        return "an unknown sender";
    return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

void log_count(int kind, std::uint64_t count) {
    log_line(std::string(report_heads[kind]) + ": " + std::to_string(count) + " more since the last report\n");
}

}  // namespace

receiver::receiver() : buffer_(datagram_size, '\0'), client_(core_, port), stop_(false) {
    start();
}

receiver::~receiver() {
    stop_ = true;
    core_.notify();
    threads_.join_all();
}

void receiver::notify() {
    stop_ = true;
    core_.notify();
}

void receiver::start() {
    boost::thread::attributes attributes;
    attributes.set_stack_size(receive_thread_stack_size);
    threads_.add_thread(new boost::thread(attributes, boost::bind(&receiver::run, this)));
}

void receiver::run() {
    while (!stop_) {
        try {
            // A read left in progress by a failed step is waited for, not started twice.
            if (client_.request().idle()) client_.start_read(buffer_.data(), static_cast<int>(buffer_.size()));
            while (!client_.request().idle() && !stop_) {
                // While reports are held back, wake within a second to write their count.
                core_.process(holding_reports() ? 1000 : 10000);
                report_held_back(false);
            }
            if (stop_) break;
            receive(client_.request().bytes(), client_.request().error());
            report_held_back(false);
        } catch (std::exception const& failure) {
            report(skipped, std::string(report_heads[skipped]) + ": " + soul::one_line(failure.what()) + "\n");
            pause_after_failure();
        } catch (...) {
            report(skipped, std::string(report_heads[skipped]) + ": unknown exception\n");
            pause_after_failure();
        }
    }
    try {
        report_held_back(true);
    } catch (...) {}
}

void receiver::pause_after_failure() {
    // A read that cannot even start fails again at once: one step of the loop (which stop's
    // wake-up ends) before the next try, so a broken socket does not spin the thread.
    if (!client_.request().idle() || stop_) return;
    try {
        core_.process(1000);
    } catch (...) {}
}

void receiver::receive(std::size_t count, unsigned long error) {
    if (error == ERROR_MORE_DATA) {
        report(too_long, std::string(report_heads[too_long]) + "\n");
        return;
    }
    if (error != 0) {
        report(transfer_failed, std::string(report_heads[transfer_failed]) + ": " +
                                    soul::one_line(soul::osutil::win32::win32_error_message("ReadFile", error)) + "\n");
        return;
    }
    char* first = buffer_.data();
    const yaml::parse_result document = yaml::parse_document(first, first + count);
    if (document.full) {
        interpret(document.document);
    } else {
        // The payload between its dashed lines: escaped on one line, so that it cannot forge
        // lines of its own, and only its first bytes.
        std::ostringstream text;
        text << report_heads[bad_yaml] << ":\n--------\n";
        text << soul::peer_text(std::string_view(first, count), soul::peer_text::framing::quoted_with_length);
        text << "\n--------\n";
        report(bad_yaml, text.str());
    }
}

void receiver::interpret(const yaml::mapping& document) {
    const auto found = document.find("put");
    if (found == document.end()) return;
    const yaml::mapping* values = boost::any_cast<yaml::mapping>(&found->second);
    if (values == nullptr) {
        report(no_mapping, std::string(report_heads[no_mapping]) + "\n");
        return;
    }
    put(*values, "");
}

void receiver::put(const yaml::mapping& map, const std::string& prefix) {
    for (auto const& pair : map) {
        std::string path;
        if (!prefix.empty()) {
            path = prefix + "/" + pair.first;
        } else if (!pair.first.empty() && pair.first[0] != '/') {
            path = "/" + pair.first;
        } else {
            path = pair.first;
        }
        if (const std::string* text = boost::any_cast<std::string>(&pair.second)) {
            std::size_t paths = 0;
            std::size_t bytes = 0;
            bool stored = false;
            {
                boost::mutex::scoped_lock lock(mutex);
                stored = cache.put(path, *text);
                if (!stored) {
                    paths = cache.size();
                    bytes = cache.bytes();
                }
            }
            // Reported outside the lock: writing to the log may block.
            if (!stored) report_store_full(path, paths, bytes);
        } else if (const yaml::mapping* nested = boost::any_cast<yaml::mapping>(&pair.second)) {
            put(*nested, path);
        }
    }
}

void receiver::report_store_full(const std::string& path, std::size_t paths, std::size_t bytes) {
    std::ostringstream text;
    text << report_heads[store_full] << " (" << paths << " paths of at most " << hierarchy::max_paths << ", " << bytes
         << " bytes of at most " << hierarchy::max_bytes << "): refused ";
    text << soul::peer_text(path, soul::peer_text::framing::quoted_with_length);
    text << " from " << address_text(client_.sender()) << "\n";
    report(store_full, text.str());
}

void receiver::report(report_kind kind, std::string const& text) {
    const soul::report_limiter::verdict verdict = limiters_[kind].report();
    if (verdict.in_full) {
        log_line(text);
    } else if (verdict.held_back != 0) {
        log_count(kind, verdict.held_back);
    }
}

void receiver::report_held_back(bool ending) {
    for (int kind = 0; kind < report_kinds; ++kind) {
        const std::uint64_t count = ending ? limiters_[kind].take_held_back() : limiters_[kind].due();
        if (count != 0) log_count(kind, count);
    }
}

bool receiver::holding_reports() const {
    for (auto const& limiter : limiters_)
        if (limiter.holding()) return true;
    return false;
}
