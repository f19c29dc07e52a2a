#include "soul/log/line_logger.hpp"

#include <iostream>
#include <mutex>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "logger_family.hpp"

namespace soul {

line_logger::line_logger(std::string const& labels, log_level accepted_level,
                         boost::shared_ptr<timer> const& shared_timer)
    : line_logger(labels, accepted_level, shared_timer, false) {}

line_logger::line_logger(std::string const& labels, log_level accepted_level,
                         boost::shared_ptr<timer> const& shared_timer, bool pass_through)
    : buffer_(accepted_level, labels, shared_timer, pass_through),
      stream_(&buffer_),
      subloggers_(boost::make_shared<sublogger_list>()) {
    // A failing target's exception reaches the writer instead of silencing the stream.
    stream_.exceptions(std::ios::badbit);
}

line_logger::line_logger(linelogbuf const& parent, std::string const& name, log_level level)
    : buffer_(parent, name, level), stream_(&buffer_), subloggers_(boost::make_shared<sublogger_list>()) {
    stream_.exceptions(std::ios::badbit);
}

line_logger::~line_logger() {
    if (listed_in_) listed_in_->remove(place_);
}

bool line_logger::should_log(log_level level) const {
    return level <= buffer_.get_accepted_level();
}

std::ostream& line_logger::stream(log_level level) {
    buffer_.record_level_ = level;
    // A target that threw left the stream bad; every record starts on a good stream.
    if (!stream_.good()) stream_.clear();
    return stream_;
}

boost::shared_ptr<line_logger> line_logger::make_sublogger(std::string const& name, log_level level) {
    boost::shared_ptr<line_logger> sublogger(new line_logger(buffer_, name, level));
    // The sub-logger takes its entry out when it ends, so a logger that hands out one per
    // connection neither keeps a growing list nor walks it.
    sublogger->place_ = subloggers_->add(sublogger);
    sublogger->listed_in_ = subloggers_;
    return sublogger;
}

boost::shared_ptr<logger_base> line_logger::create_sublogger(std::string const& name, log_level level) {
    return make_sublogger(name, level);
}

log_level line_logger::get_accepted_level() const {
    return buffer_.get_accepted_level();
}

void line_logger::set_accepted_level(log_level level) {
    buffer_.set_accepted_level(level);
}

void line_logger::set_accepted_level(log_level level, bool descend) {
    if (descend)
        for (boost::shared_ptr<line_logger> const& sublogger : subloggers_->live())
            sublogger->set_accepted_level(level, true);
    buffer_.set_accepted_level(level);
}

std::size_t line_logger::sublogger_count() const {
    return subloggers_->size();
}

void line_logger::set_accepted_level_descending(log_level level) {
    set_accepted_level(level, true);
}

void line_logger::restart_before_next_message() {
    buffer_.restart_pending_ = true;
}

void line_logger::flush() {
    log_message message;
    message.flush = true;
    buffer_.fill_in_and_write(message);
}

boost::shared_ptr<log_message_stream_base> line_logger::shared_log_target() {
    std::lock_guard<std::recursive_mutex> lock(buffer_.family_->record_mutex());
    return buffer_.family_->target();
}

boost::shared_ptr<timer> const& line_logger::get_shared_timer() {
    return buffer_.family_->shared_timer();
}

void line_logger::set_log_target(boost::shared_ptr<log_message_stream_base> const& target) {
    std::lock_guard<std::recursive_mutex> lock(buffer_.family_->record_mutex());
    buffer_.family_->set_target(target);
}

void line_logger::construct_debug_log_target(boost::shared_ptr<log_message_stream_base> const& target) {
    set_log_target(target);
}

void line_logger::hijack_standard_streams() {
    // A second capture would remember buffers that are already ours; end it first.
    free_hijacked_streams();

    boost::shared_ptr<line_logger> output = make_sublogger("out", soul::level::parent);
    boost::shared_ptr<line_logger> clog = make_sublogger("log", soul::level::parent);
    boost::shared_ptr<line_logger> error = make_sublogger("err", soul::level::parent);
    // Any thread may write to the standard streams.
    output->buffer_.collect_lines_per_thread();
    clog->buffer_.collect_lines_per_thread();
    error->buffer_.collect_lines_per_thread();
    std::streambuf* output_buffer = output->stream(soul::level::output).rdbuf();
    std::streambuf* clog_buffer = clog->stream(soul::level::info).rdbuf();
    std::streambuf* error_buffer = error->stream(soul::level::error).rdbuf();

    std::lock_guard<std::recursive_mutex> lock(buffer_.family_->record_mutex());
    // The holder remembers the current buffers before the streams are switched, so the
    // fallback output is known before the first captured line arrives.
    buffer_.family_->start_capture(std::make_unique<captured_streams>(output, clog, error));
    std::cout.rdbuf(output_buffer);
    std::clog.rdbuf(clog_buffer);
    std::cerr.rdbuf(error_buffer);
}

void line_logger::free_hijacked_streams() {
    std::unique_ptr<captured_streams> holder;
    {
        std::lock_guard<std::recursive_mutex> lock(buffer_.family_->record_mutex());
        holder = buffer_.family_->end_capture();
        // Restored under the lock: from here no record can find std::cout leading back
        // into a family without a capture.
        if (holder) holder->restore();
    }
    // Destroyed outside the lock: the released sub-loggers may still send a pending line.
    holder.reset();
}

}  // namespace soul
