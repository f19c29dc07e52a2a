#include "hierarchy/receiver.hpp"

#include <exception>
#include <iostream>
#include <sstream>

#include <boost/bind/bind.hpp>

#include "soul/escape_for_log.hpp"
#include "soul/one_line.hpp"
#include "soul/win32_error.hpp"
#include "yaml/parse_document.hpp"

namespace {

// One record on the standard log stream: the whole text in one write, so that lines of the
// receive thread and of the host's thread never interleave inside it.
void log_line(std::string const& text) {
    std::clog << text << std::flush;
}

}  // namespace

receiver::receiver() : buffer(datagram_size, '\0'), client(core, port), stop(false) {
    start();
}

receiver::~receiver() {
    stop = true;
    core.notify();
    threads.join_all();
}

void receiver::notify() {
    stop = true;
    core.notify();
}

void receiver::start() {
    boost::thread::attributes attributes;
    attributes.set_stack_size(receive_thread_stack_size);
    threads.add_thread(new boost::thread(attributes, boost::bind(&receiver::run, this)));
}

void receiver::run() {
    while (!stop) {
        try {
            // A read left in progress by a failed step is waited for, not started twice.
            if (client.request.idle()) client.request.read(buffer.data(), static_cast<int>(buffer.size()));
            while (!client.request.idle()) {
                core.process(10000);
                if (stop) return;
            }
            receive(client.request.bytes, client.request.error);
        } catch (std::exception const& failure) {
            log_line("Brontel receiver skipped a datagram: " + soul::one_line(failure.what()) + "\n");
            pause_after_failure();
        } catch (...) {
            log_line("Brontel receiver skipped a datagram: unknown exception\n");
            pause_after_failure();
        }
    }
}

void receiver::pause_after_failure() {
    // A read that cannot even start fails again at once: one step of the loop (which stop's
    // wake-up ends) before the next try, so a broken socket does not spin the thread.
    if (!client.request.idle() || stop) return;
    try {
        core.process(1000);
    } catch (...) {}
}

void receiver::receive(std::size_t count, unsigned long error) {
    if (error == ERROR_MORE_DATA) {
        std::ostringstream text;
        text << "Brontel UDP packet longer than " << datagram_size << " bytes ignored\n";
        log_line(text.str());
        return;
    }
    if (error != 0) {
        log_line("Brontel UDP packet transfer failed: " +
                 soul::one_line(soul::osutil::win32::win32_error_message("ReadFile", error)) + "\n");
        return;
    }
    char* first = buffer.data();
    const yaml::parse_result document = yaml::parse_document(first, first + count);
    if (document.full) {
        interpret(document.document);
    } else {
        // One line whatever the payload holds: escaped, and long payloads shortened.
        std::ostringstream text;
        text << "Bad YAML received in Brontel UDP packet: ";
        soul::quote_for_log(text, first, static_cast<unsigned>(count));
        text << "\n";
        log_line(text.str());
    }
}

void receiver::interpret(const yaml::mapping& document) {
    const auto found = document.find("put");
    if (found == document.end()) return;
    const yaml::mapping* values = boost::any_cast<yaml::mapping>(&found->second);
    if (values == nullptr) {
        log_line("Brontel UDP packet ignored: its \"put\" holds no mapping\n");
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
            boost::mutex::scoped_lock lock(mutex);
            cache.put(path, *text);
        } else if (const yaml::mapping* nested = boost::any_cast<yaml::mapping>(&pair.second)) {
            put(*nested, path);
        }
    }
}
