#include "soul/log/linelogbuf.hpp"

#include <cstring>
#include <iostream>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "logger_family.hpp"

namespace soul {

// The lines of a buffer that several threads write at once (a captured standard stream):
// each thread collects its own line, so records never mix characters of two threads.
struct linelogbuf::thread_lines {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::string> lines;
};

linelogbuf::linelogbuf(log_level accepted_level, std::string const& labels,
                       boost::shared_ptr<timer> const& shared_timer, bool pass_through)
    : labels_(labels),
      pass_through_(pass_through),
      family_(boost::make_shared<logger_family>(shared_timer ? shared_timer : boost::make_shared<timer>())),
      accepted_level_(accepted_level) {}

linelogbuf::linelogbuf(linelogbuf const& parent, std::string const& name, log_level level)
    : labels_(parent.labels_.empty() ? name : parent.labels_ + "," + name),
      pass_through_(parent.pass_through_),
      family_(parent.family_),
      accepted_level_(level == -1 ? parent.get_accepted_level() : level) {}

linelogbuf::~linelogbuf() {
    // A target that throws here cannot reach the writer any more; the line is dropped.
    try {
        if (thread_lines_) {
            std::vector<std::string> pending;
            {
                std::lock_guard<std::mutex> lock(thread_lines_->mutex);
                for (auto& entry : thread_lines_->lines)
                    if (!entry.second.empty()) pending.push_back(std::move(entry.second));
                thread_lines_->lines.clear();
            }
            for (auto const& line : pending) line_received(line);
        } else if (!line_.empty()) {
            line_received(take_pending());
        }
    } catch (...) {}
}

std::string linelogbuf::get_labels() const {
    return labels_;
}

log_level linelogbuf::get_accepted_level() const {
    return static_cast<log_level>(accepted_level_.load(std::memory_order_relaxed));
}

void linelogbuf::set_accepted_level(log_level level) {
    accepted_level_.store(level, std::memory_order_relaxed);
}

void linelogbuf::line_received(std::string const& line) {
    if (get_accepted_level() < record_level_) return;
    std::lock_guard<std::recursive_mutex> lock(family_->record_mutex());
    if (family_->target()) {
        log_message message;
        message.text = line;
        fill_in_and_write(message);
    } else {
        write_fallback(line);
    }
}

void linelogbuf::write_fallback(std::string const& line) {
    std::string text = std::to_string(static_cast<int>(record_level_));
    text += " [";
    text += labels_.empty() ? std::string("-") : labels_;
    text += "] ";
    text += line;
    text += '\n';
    // While the family captures the standard streams, std::cout leads back into this
    // family; the record goes to the output that was there before the capture.
    if (captured_streams* captured = family_->captured()) {
        if (std::streambuf* saved_output = captured->saved_output())
            saved_output->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    } else
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void linelogbuf::fill_in_and_write(log_message& message) {
    std::lock_guard<std::recursive_mutex> lock(family_->record_mutex());
    if (family_->shared_timer())
        message.time = family_->shared_timer()->now();
    else
        boost::xtime_get(&message.time, boost::TIME_UTC_);
    message.labels = labels_.empty() ? std::string("-") : labels_;
    message.level = record_level_;
    message.restart = restart_pending_;
    restart_pending_ = false;
    // A local copy keeps a target alive that is replaced while it writes.
    boost::shared_ptr<log_message_stream_base> target = family_->target();
    if (target) target->write_message(message);
}

int linelogbuf::overflow(int character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    char const c = traits_type::to_char_type(character);
    collect(&c, 1);
    return character;
}

std::streamsize linelogbuf::xsputn(char const* characters, std::streamsize count) {
    collect(characters, count);
    return count;
}

int linelogbuf::sync() {
    if (!pass_through_) return 0;
    std::string line = take_pending();
    if (!line.empty()) line_received(line);
    return 0;
}

void linelogbuf::collect(char const* characters, std::streamsize count) {
    if (thread_lines_) {
        collect_per_thread(characters, count);
        return;
    }
    while (count > 0) {
        auto const* end = static_cast<char const*>(std::memchr(characters, '\n', static_cast<std::size_t>(count)));
        if (!end) {
            line_.append(characters, static_cast<std::size_t>(count));
            return;
        }
        line_.append(characters, static_cast<std::size_t>(end - characters));
        if (pass_through_) line_ += '\n';
        count -= (end - characters) + 1;
        characters = end + 1;
        // The buffer is empty before the record goes on, so a target that logs through this
        // same buffer (a captured stream) starts a record of its own.
        std::string line = std::move(line_);
        line_.clear();
        line_received(line);
    }
}

void linelogbuf::collect_per_thread(char const* characters, std::streamsize count) {
    std::thread::id const self = std::this_thread::get_id();
    while (count > 0) {
        auto const* end = static_cast<char const*>(std::memchr(characters, '\n', static_cast<std::size_t>(count)));
        std::string line;
        {
            std::lock_guard<std::mutex> lock(thread_lines_->mutex);
            std::string& pending = thread_lines_->lines[self];
            if (!end) {
                pending.append(characters, static_cast<std::size_t>(count));
                return;
            }
            pending.append(characters, static_cast<std::size_t>(end - characters));
            if (pass_through_) pending += '\n';
            line = std::move(pending);
            thread_lines_->lines.erase(self);
        }
        count -= (end - characters) + 1;
        characters = end + 1;
        // The lock is not held here: the target may write to this buffer again.
        line_received(line);
    }
}

std::string linelogbuf::take_pending() {
    std::string line;
    if (thread_lines_) {
        std::lock_guard<std::mutex> lock(thread_lines_->mutex);
        auto found = thread_lines_->lines.find(std::this_thread::get_id());
        if (found != thread_lines_->lines.end()) {
            line = std::move(found->second);
            thread_lines_->lines.erase(found);
        }
    } else {
        line = std::move(line_);
        line_.clear();
    }
    return line;
}

void linelogbuf::collect_lines_per_thread() {
    if (!thread_lines_) thread_lines_ = std::make_unique<thread_lines>();
}

}  // namespace soul
