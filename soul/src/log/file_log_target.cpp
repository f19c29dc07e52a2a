#include "soul/log/file_log_target.hpp"

#include <time.h>

#include <cstdio>
#include <exception>

#include <boost/filesystem/operations.hpp>

#include "soul/log/log_level.hpp"
#include "soul/os/application_header.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

const char ripcord_base_name[] = "ripcord.log";
const std::streamoff ripcord_area = 10000;
// A second file within the same second gets a number; this many tries and the folder is
// taken to be unusable.
const int most_name_collisions = 100;
// Log and emergency files: read and written by the owner, read by the group. Files are made
// with this mode, never wider for a moment.
const unsigned log_file_mode = 0640;
const boost::filesystem::perms log_file_permissions =
    boost::filesystem::owner_read | boost::filesystem::owner_write | boost::filesystem::group_read;

struct tm local_time(time_t seconds) {
    struct tm local = {};
    localtime_r(&seconds, &local);
    return local;
}

std::string time_text(time_t seconds) {
    const struct tm local = local_time(seconds);
    char text[32] = "";
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::tuple<int, int, int> date_of(time_t seconds) {
    const struct tm local = local_time(seconds);
    return std::make_tuple(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

const char* severity_marker(int level) {
    if (level < 15) return "!!! ";
    if (level < 30) return "!! ";
    if (level < 40) return "! ";
    return "";
}

}  // namespace

file_log_target::file_log_target(std::string name_prefix, boost::shared_ptr<timer> const& shared_timer)
    : name_prefix_(std::move(name_prefix)), time_tracker_(shared_timer) {
    construct();
}

file_log_target::file_log_target(std::string name_prefix, boost::shared_ptr<timer> const& shared_timer,
                                 std::string company, std::string application, bool day_restart)
    : name_prefix_(std::move(name_prefix)),
      day_restart_(day_restart),
      application_(application),
      directory_(fileutil::get_log_directory(company, application)),
      time_tracker_(shared_timer) {
    construct();
}

file_log_target::file_log_target(std::string name_prefix, fileutil::internal_path const& directory,
                                 std::string const& application, boost::shared_ptr<timer> const& shared_timer,
                                 bool day_restart)
    : name_prefix_(std::move(name_prefix)),
      day_restart_(day_restart),
      application_(application),
      directory_(directory),
      time_tracker_(shared_timer) {
    construct();
}

// The emergency file is opened first, so a log file that cannot be created is reported in it.
void file_log_target::construct() {
    current_date_ = date_of(::time(nullptr));
    ripcord_open();
    opened_ = open();
}

file_log_target::~file_log_target() {
    close_file();
    ripcord_close();
}

// A file left while records are lost ends with its last whole record.
void file_log_target::close_file() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    if (failing_) cut_to_whole_records();
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

std::string file_log_target::folder() const {
    return directory_.empty() ? std::string(".") : directory_.string();
}

// A folder every account may write to would let another account plant a file or link where
// ours goes; no log file is made there.
bool file_log_target::folder_is_safe(std::string const& path) const {
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    return !error && (status.permissions() & boost::filesystem::others_write) == 0;
}

std::string file_log_target::get_log_file_name(int collision) const {
    std::string name = name_prefix_ + time_text(::time(nullptr));
    if (collision > 0) name += "-" + std::to_string(collision);
    return name + ".log";
}

bool file_log_target::open() {
    const std::string where = folder();
    file_name_ = (boost::filesystem::path(where) / get_log_file_name(0)).string();
    DWORD error = ERROR_ACCESS_DENIED;
    if (folder_is_safe(where)) {
        for (int collision = 0; collision < most_name_collisions; ++collision) {
            file_name_ = (boost::filesystem::path(where) / get_log_file_name(collision)).string();
            HANDLE file = pal::create_file_with_mode(file_name_.c_str(), GENERIC_WRITE, CREATE_NEW,
                                                     FILE_ATTRIBUTE_NORMAL, log_file_mode);
            if (file != INVALID_HANDLE_VALUE) {
                close_file();
                file_ = file;
                file_end_ = 0;
                // Every file starts with a dated header line.
                time_tracker_.forget_last_line();
                return true;
            }
            error = GetLastError();
            if (error != ERROR_FILE_EXISTS) break;
        }
    }
    ripcord_log("Could not open file\n." + osutil::win32::win32_error_message("Win32 error", error));
    return false;
}

void file_log_target::set_notice_target(boost::shared_ptr<log_message_stream_base> const& notices) {
    notices_ = notices;
}

bool file_log_target::write_at_end(std::string const& text) {
    DWORD written = 0;
    if (!WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return false;
    file_end_ += written;
    return true;
}

// A write that failed part way (a full disk) has left the start of a record after the last whole
// one: it goes, and the file goes on from there.
void file_log_target::cut_to_whole_records() {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(file_end_);
    if (SetFilePointerEx(file_, end, nullptr, FILE_BEGIN)) SetEndOfFile(file_);
}

void file_log_target::WriteFile_(std::string const& text, boost::xtime const& time) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    if (failing_) {
        resume_writing(text, time);
        return;
    }
    if (!write_at_end(text)) start_failing(GetLastError(), time);
}

// Said once for all the records lost until the file is written again.
void file_log_target::start_failing(DWORD error, boost::xtime const& time) {
    failing_ = true;
    lost_records_ = 1;
    failing_since_ = static_cast<std::time_t>(time.sec);
    failure_ = error;
    const std::string text = "Could not write to log file " + file_name_ + ": " +
                             one_line(osutil::win32::win32_error_message("Win32 error", error)) +
                             " Log records are lost until it can be written again.";
    ripcord_log(text);
    notify(level::failure, text, time);
}

// The record goes in one write after a line that counts what was lost (with a dated header line,
// since the lost records may have taken the minute's), so that the count is written only with a
// record that fits too.
void file_log_target::resume_writing(std::string const& text, boost::xtime const& time) {
    const std::string lost = std::to_string(lost_records_) + (lost_records_ == 1 ? " record was" : " records were");
    time_tracker_.forget_last_line();
    const std::string line = time_tracker_.get_time_prefix(time) + " [-] " + severity_marker(level::failure) + lost +
                             " lost here, from " + time_text(failing_since_) +
                             " on: " + one_line(osutil::win32::win32_error_message("Win32 error", failure_)) + "\n";
    cut_to_whole_records();
    if (!write_at_end(line + text)) {
        ++lost_records_;
        return;
    }
    failing_ = false;
    const std::string said = "Writing to log file " + file_name_ + " again; " + lost + " lost.";
    ripcord_log(said);
    notify(level::info, said, time);
}

void file_log_target::notify(int severity, std::string const& text, boost::xtime const& time) {
    if (notices_) {
        log_message notice;
        notice.time = time;
        notice.labels = "-";
        notice.text = text;
        notice.level = log_level(severity);
        notices_->write_message(notice);
        return;
    }
    // Past the standard streams, which a logger may have taken: to the process's standard error.
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The old file is kept until the new one exists: a restart that cannot create its file goes on
// writing where it was.
void file_log_target::restart() {
    if (!open()) return;
    try {
        print_application_header(application_, "info.ini");
    } catch (std::exception const& failure) {
        ripcord_log(failure.what());
    }
}

void file_log_target::check_restart_day_log(log_message const& message) {
    const local_date date = date_of(static_cast<time_t>(message.time.sec));
    if (date > current_date_) {
        current_date_ = date;
        restart();
    }
}

void file_log_target::write_record(log_message& message) {
    if (message.restart)
        restart();
    else if (day_restart_)
        check_restart_day_log(message);
    if (message.level <= 0) return;
    std::string line = time_tracker_.get_time_prefix(message.time);
    line += " [" + message.labels + "] ";
    line += severity_marker(message.level);
    line += message.text;
    line += "\n";
    WriteFile_(line, message.time);
}

void file_log_target::write_message(log_message& message) {
    try {
        write_record(message);
    } catch (std::exception const& failure) {
        ripcord_log(failure.what());
    }
}

std::string file_log_target::ripcord_path(char const* suffix) const {
    return (boost::filesystem::path(folder()) / (name_prefix_ + ripcord_base_name + suffix)).string();
}

std::string file_log_target::get_ripcord_file_name() const {
    return oldest_ripcord(std::string());
}

std::string file_log_target::oldest_ripcord(std::string const& excluded) const {
    std::string oldest;
    std::time_t oldest_time = 0;
    for (char const* suffix : {"", ".1", ".2"}) {
        const std::string path = ripcord_path(suffix);
        if (path == excluded) continue;
        boost::system::error_code error;
        if (!boost::filesystem::exists(path, error)) return path;
        const std::time_t written = boost::filesystem::last_write_time(path, error);
        if (oldest.empty() || written < oldest_time) {
            oldest = path;
            oldest_time = written;
        }
    }
    return oldest;
}

void file_log_target::ripcord_open() {
    ripcord_open_file(get_ripcord_file_name());
}

void file_log_target::ripcord_close() {
    if (!ripcord_.is_open()) return;
    // The stop line was written with the start's time to reserve its room; the stop's time takes
    // its place, the same width, so that a full disk cannot refuse it.
    ripcord_.clear();
    ripcord_.seekp(ripcord_stop_);
    ripcord_ << "Stop-time: " << time_text(::time(nullptr)) << "\n" << std::flush;
    ripcord_.close();
}

void file_log_target::ripcord_open_file(std::string const& path) {
    ripcord_close();
    ripcord_.clear();
    ripcord_name_ = path;
    boost::system::error_code error;
    if (!folder_is_safe(folder()) || boost::filesystem::is_symlink(path, error)) return;
    // Made with its mode before the stream opens it; one left from before gets the mode before
    // it is written.
    HANDLE made =
        pal::create_file_with_mode(path.c_str(), GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, log_file_mode);
    if (made == INVALID_HANDLE_VALUE) return;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(made);
    if (existed) boost::filesystem::permissions(path, log_file_permissions, error);
    ripcord_.open(path.c_str(), std::ios::out | std::ios::trunc);
    if (!ripcord_.good()) return;
    const std::string now = time_text(::time(nullptr));
    ripcord_ << "Start-time: " << now << "\n" << std::flush;
    const std::streamoff start = ripcord_.tellp();
    std::streamoff position;
    do {
        position = ripcord_.tellp();
        ripcord_ << "\n";
    } while (position < ripcord_area && ripcord_.good());
    ripcord_stop_ = ripcord_.tellp();
    ripcord_ << "Stop-time: " << now << "\n" << std::flush;
    ripcord_.seekp(start);
}

void file_log_target::ripcord_log(std::string const& text) {
    if (!ripcord_.is_open()) return;
    std::string entry = time_text(::time(nullptr)) + " " + text + "\n";
    if (ripcord_.tellp() + static_cast<std::streamoff>(entry.size()) > ripcord_stop_) {
        // The area is full: go on in the emergency file written longest ago, never this one.
        const std::string next = oldest_ripcord(ripcord_name_);
        ripcord_open_file(next);
        if (!ripcord_.is_open()) return;
        const std::streamoff room = ripcord_stop_ - ripcord_.tellp();
        if (static_cast<std::streamoff>(entry.size()) > room) entry = entry.substr(0, room - 1) + "\n";
    }
    ripcord_ << entry << std::flush;
}

}  // namespace soul
