// The file target: one log file per run and per day in the log folder, named by a prefix, the
// local time of its creation ("%Y%m%d-%H%M%S") and ".log"; a new file on a restart record, and
// with day restart at the first record of a later local date. Each line is the time prefix,
// " [labels] ", a severity marker and the text. Failures of the log file go to a small
// emergency file (prefix + "ripcord.log", rotating over ".1" and ".2") and never to the
// logging code.
// Files are created new (never over an existing file or through a link, a second file of the
// same second gets "-1", "-2", ... before ".log"), readable by owner and group, and never in a
// folder that every account may write to. A restart that cannot create its file keeps writing
// to the file it had. A record that cannot be written (a full disk) is lost whole: the next one
// goes where it would have begun. The first such loss is said once, in the emergency file and
// where someone sees it (the console, else standard error); the first record written again is
// preceded in the file by a line that counts the lost ones, and that is said the same way.
// Used on the writing thread; the family's record lock serialises calls.
#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <tuple>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/os/fileutil.hpp"
#include "soul/log/log_message_stream_base.hpp"
#include "soul/log/timetracker.hpp"

namespace soul {

class timer;

class file_log_target : public log_message_stream_base {
public:
    // In the current directory, without application header or day restart.
    file_log_target(std::string name_prefix, boost::shared_ptr<timer> const& shared_timer);
    // In get_log_directory(company, application).
    file_log_target(std::string name_prefix, boost::shared_ptr<timer> const& shared_timer, std::string company,
                    std::string application, bool day_restart);
    file_log_target(std::string name_prefix, fileutil::internal_path const& directory, std::string const& application,
                    boost::shared_ptr<timer> const& shared_timer, bool day_restart);
    ~file_log_target() override;

    file_log_target(file_log_target const&) = delete;
    file_log_target& operator=(file_log_target const&) = delete;

    void write_message(log_message& message) override;

    // Whether the first log file could be created, and the path of the current (or, when none
    // could be created, the last attempted) log file.
    bool opened() const { return opened_; }
    std::string const& file_name() const { return file_name_; }

    // The emergency file: the first of prefix + "ripcord.log", ".1", ".2" that does not exist,
    // else the one written longest ago (the earlier name on equal times).
    std::string get_ripcord_file_name() const;
    // Opens it anew: a start line, an area of line ends that entries overwrite from the top,
    // a stop line. When the area is full the next emergency file is opened, so the three files
    // bound what failures can write. The stop line gives the time the file was left: when the
    // target ends, or when the next file takes over.
    void ripcord_open();
    // One entry: local time "%Y%m%d-%H%M%S", a blank, the text and a line end.
    void ripcord_log(std::string const& text);

    // Where the target says that its log file cannot be written, and later that it is written
    // again: this target (a console someone watches), as records of level 20 and 40; without one
    // (the default), standard error, a line each.
    void set_notice_target(boost::shared_ptr<log_message_stream_base> const& notices);

private:
    typedef std::tuple<int, int, int> local_date;  // year, month, day of month

    void construct();
    std::string folder() const;
    bool folder_is_safe(std::string const& path) const;
    std::string get_log_file_name(int collision) const;
    bool open();
    void WriteFile_(std::string const& text, boost::xtime const& time);
    bool write_at_end(std::string const& text);
    void cut_to_whole_records();
    void close_file();
    void start_failing(DWORD error, boost::xtime const& time);
    void resume_writing(std::string const& text, boost::xtime const& time);
    void notify(int severity, std::string const& text, boost::xtime const& time);
    void restart();
    void check_restart_day_log(log_message const& message);
    void write_record(log_message& message);
    std::string ripcord_path(char const* suffix) const;
    std::string oldest_ripcord(std::string const& excluded) const;
    void ripcord_open_file(std::string const& path);
    // Writes the stop line with the time now over the one reserved at the start, and closes.
    void ripcord_close();

    std::string name_prefix_;
    std::ofstream ripcord_;
    std::string ripcord_name_;
    std::streamoff ripcord_stop_ = 0;  // where the area of line ends ends
    local_date current_date_;
    bool day_restart_ = false;
    std::string application_;
    fileutil::internal_path directory_;
    bool opened_ = false;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string file_name_;
    std::uint64_t file_end_ = 0;  // where the current file's whole records end
    timetracker time_tracker_;
    boost::shared_ptr<log_message_stream_base> notices_;
    // While records are lost: how many, since when, and why the first one was.
    bool failing_ = false;
    std::uint64_t lost_records_ = 0;
    std::time_t failing_since_ = 0;
    DWORD failure_ = 0;
};

}  // namespace soul
