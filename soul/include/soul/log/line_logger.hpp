// The logger of the system: collects what is written to its stream into records, labelled
// and levelled, for one log target shared by a root logger and all its sub-loggers. A logger
// is used by one thread at a time; loggers of one family may write on different threads.
#pragma once

#include <ostream>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/log/linelogbuf.hpp"
#include "soul/log/log_message_stream_base.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/log/sublogger_list.hpp"

namespace boost {
namespace filesystem {
class path;
}
}  // namespace boost

namespace soul {

class timer;

class line_logger : public logger_base, public boost::enable_shared_from_this<line_logger> {
public:
    // A root logger with a new family: no target, the given timer or a new one.
    line_logger(std::string const& labels, log_level accepted_level, boost::shared_ptr<timer> const& shared_timer);
    ~line_logger() override;

    line_logger(line_logger const&) = delete;
    line_logger& operator=(line_logger const&) = delete;

    bool should_log(log_level level) const override;
    // Everything written to the returned stream up to the next line end is one record of this level.
    std::ostream& stream(log_level level) override;
    boost::shared_ptr<logger_base> create_sublogger(std::string const& name, log_level level) override;

    log_level get_accepted_level() const;
    // Sets this logger's level only; sub-loggers made earlier keep theirs.
    void set_accepted_level(log_level level);
    // With descend, also every live sub-logger, depth first.
    void set_accepted_level(log_level level, bool descend);
    void set_accepted_level_descending(log_level level);
    // The sub-loggers made from this one that have not ended.
    std::size_t sublogger_count() const;

    // Marks the next record as the start of a new log file.
    void restart_before_next_message();
    // Sends an empty record with the flush mark to the target, whatever the level.
    void flush();

    // The family's target (read under the family's record lock) and timer.
    boost::shared_ptr<log_message_stream_base> shared_log_target();
    boost::shared_ptr<timer> const& get_shared_timer();
    // Replaces the family's target under the family's record lock (safe while others log).
    void set_log_target(boost::shared_ptr<log_message_stream_base> const& target);
    void construct_debug_log_target(boost::shared_ptr<log_message_stream_base> const& target);

    // Sends std::cout, std::clog and std::cerr into the sub-loggers "out" (50), "log" (40)
    // and "err" (10) until free_hijacked_streams; a capture already active is ended first.
    // Call both while no other thread writes to the standard streams.
    void hijack_standard_streams();
    void free_hijacked_streams();

    // Installs the console target (when use_console) and a file target teed with it, or the
    // file target alone in place of the earlier target. Logs "Started writing log file" (40),
    // or "Could not create log file. " (20) and installs no file target.
    void construct_standard_log_targets(std::string const& application, boost::filesystem::path const& directory,
                                        boost::shared_ptr<log_message_stream_base> const& console, bool day_restart,
                                        const char* name_prefix, bool use_console);
    // A plain console target and files directly in the common application-data folder.
    void construct_standard_log_targets(bool use_console, const char* name_prefix);
    void construct_standard_log_targets(std::string application, bool day_restart, const char* name_prefix,
                                        bool use_console);

protected:
    // For derived loggers: with pass-through the line end stays in the record text and a
    // stream flush sends the pending characters as a record.
    line_logger(std::string const& labels, log_level accepted_level, boost::shared_ptr<timer> const& shared_timer,
                bool pass_through);

private:
    line_logger(linelogbuf const& parent, std::string const& name, log_level level);

    boost::shared_ptr<line_logger> make_sublogger(std::string const& name, log_level level);

    linelogbuf buffer_;
    std::ostream stream_;
    // This logger's own sub-loggers.
    boost::shared_ptr<sublogger_list> subloggers_;
    // The list of the logger this one was made from, and the place in it; empty for a root.
    boost::shared_ptr<sublogger_list> listed_in_;
    sublogger_list::place place_;
};

}  // namespace soul
