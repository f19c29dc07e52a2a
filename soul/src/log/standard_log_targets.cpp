/*
 * Sets up a line_logger's usual targets: the console target when use_console is set, then a log
 * file. When the file opens, the target becomes the file alone or a tee of the console target and
 * the file; when it does not, the failure is logged to the target already set and setup ends
 * there. The shorter overloads take the log directory from fileutil and a new standard_log_stream
 * as the console.
 */
#include <boost/make_shared.hpp>

#include "soul/log/file_log_target.hpp"
#include "soul/log/is_console.hpp"
#include "soul/os/fileutil.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/log/standard_log_stream.hpp"
#include "soul/log/tee_log_target.hpp"
#include "pal/windows.h"

namespace soul {

void line_logger::construct_standard_log_targets(std::string const& application,
                                                 boost::filesystem::path const& directory,
                                                 boost::shared_ptr<log_message_stream_base> const& console,
                                                 bool day_restart, const char* name_prefix, bool use_console) {
    // shared_from_this needs the logger to be owned by a boost::shared_ptr; self also keeps it
    // alive while setup runs.
    boost::shared_ptr<line_logger> self = shared_from_this();
    if (use_console) set_log_target(console);
    boost::shared_ptr<file_log_target> file =
        boost::make_shared<file_log_target>(name_prefix, directory, application, get_shared_timer(), day_restart);
    if (file->opened()) {
        // This line goes to the target set so far, since the file has not joined it yet.
        SOUL_LOG(this, soul::level::info) << "Started writing log file " << file->file_name() << "\n";
    } else {
        SOUL_LOG(this, soul::level::failure) << "Could not create log file. "
                                             << "See file ripcord.log for details." << file->file_name() << "\n";
        file.reset();
    }
    if (!file) return;
    // A log file that cannot be written is said where someone sees it: on the console when the
    // program shows one, else on standard error.
    if (use_console && is_console(GetStdHandle(STD_OUTPUT_HANDLE))) file->set_notice_target(console);
    // shared_log_target() here returns the console target set above, so the tee writes every
    // record to both.
    if (use_console)
        set_log_target(boost::make_shared<tee_log_target>(shared_log_target(), file));
    else
        set_log_target(file);
}

void line_logger::construct_standard_log_targets(bool use_console, const char* name_prefix) {
    construct_standard_log_targets(std::string(), fileutil::get_log_directory(std::string(), std::string()),
                                   boost::make_shared<standard_log_stream>(), false, name_prefix, use_console);
}

void line_logger::construct_standard_log_targets(std::string application, bool day_restart, const char* name_prefix,
                                                 bool use_console) {
    construct_standard_log_targets(application, fileutil::get_log_directory(std::string(), application),
                                   boost::make_shared<standard_log_stream>(), day_restart, name_prefix, use_console);
}

}  // namespace soul
