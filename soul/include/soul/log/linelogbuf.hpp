// The stream buffer of a line_logger: collects the characters written to the logger's
// stream into lines and hands each line, stamped, to the family's log target. One thread
// at a time, except the buffers that capture the standard streams, which any thread may use.
#pragma once

#include <atomic>
#include <memory>
#include <streambuf>
#include <string>

#include <boost/shared_ptr.hpp>

#include "soul/log/log_level.hpp"
#include "soul/log/log_message.hpp"

namespace soul {

class timer;
class line_logger;
class logger_family;

class linelogbuf : public std::streambuf {
public:
    // A root buffer with a new family; a new timer is made when the pointer is empty.
    linelogbuf(log_level accepted_level, std::string const& labels, boost::shared_ptr<timer> const& shared_timer,
               bool pass_through);

    // A sub-logger's buffer: the parent's family and pass-through flag, labels "parent,name"
    // (or the name alone under empty labels); the level -1 takes the parent's current level.
    linelogbuf(linelogbuf const& parent, std::string const& name, log_level level);

    // Sends a pending line without a line end first, so a last line is not lost.
    ~linelogbuf() override;

    linelogbuf(linelogbuf const&) = delete;
    linelogbuf& operator=(linelogbuf const&) = delete;

    std::string get_labels() const;
    log_level get_accepted_level() const;
    void set_accepted_level(log_level level);

    // One finished line at the current record level: to the target, or without a target
    // as "level [labels] line" on standard output (the pre-capture one while captured).
    void line_received(std::string const& line);

    // Stamps the record (time, labels, level, restart mark) and hands it to the target.
    void fill_in_and_write(log_message& message);

protected:
    int overflow(int character) override;
    std::streamsize xsputn(char const* characters, std::streamsize count) override;
    int sync() override;

private:
    friend class line_logger;
    struct thread_lines;

    void collect(char const* characters, std::streamsize count);
    void collect_per_thread(char const* characters, std::streamsize count);
    std::string take_pending();
    void write_fallback(std::string const& line);

    // Gives every writing thread its own line, for buffers shared by several threads.
    void collect_lines_per_thread();

    std::string labels_;
    std::string line_;
    bool pass_through_;
    boost::shared_ptr<logger_family> family_;
    std::atomic<int> accepted_level_;
    log_level record_level_{0};
    bool restart_pending_{false};
    std::unique_ptr<thread_lines> thread_lines_;
};

}  // namespace soul
