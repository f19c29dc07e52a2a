// Installs the log targets as the ticker service does (debugger output first, then the
// coloured console teed with a dated log file in the service's log folder, the standard
// streams captured, the application header) and writes a few records of each severity, so
// that the header, the colours and the file can be seen. Prints nothing of its own; the log
// says where the file is ("Started writing log file ...").
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/make_shared.hpp>

#include "soul/os/application_header.hpp"
#include "soul/log/console_log_target.hpp"
#include "soul/log/debug_log_target.hpp"
#include "soul/os/fileutil.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/os/program_usage.hpp"

namespace {

const char usage_text[] =
    "Usage: log_targets_demo [LEVEL]\n"
    "Installs the log targets as the ticker service does (the debugger output, then the coloured\n"
    "console teed with a dated log file in the service's log folder, the standard streams\n"
    "captured, the application header from the ticker.ini beside it) and writes a record of each\n"
    "severity. The first record names the log file.\n"
    "\n"
    "  LEVEL    the accepted log level, a whole number from 0 to 100 (default 95)\n"
    "  --help   show this text\n";

// A whole number in [0, 100], written in decimal digits only.
bool parse_level(std::string const& text, long& level) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    level = std::strtol(text.c_str(), nullptr, 10);
    return level <= 100;
}

}  // namespace

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "log_targets_demo", usage_text);
    if (answered >= 0) return answered;
    long level = 95;
    if (argc > 2 || (argc == 2 && !parse_level(argv[1], level))) {
        std::cerr << "Log level must be in [0-100]\n" << usage_text;
        return 2;
    }
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::trace, boost::shared_ptr<soul::timer>());
    logger->construct_debug_log_target(boost::make_shared<soul::debug_log_target>());
    logger->stream(soul::level::info)
        << "Logging to the debugger output until the console and file targets are set up\n";
    logger->set_accepted_level(log_level(static_cast<int>(level)));

    auto console = boost::make_shared<soul::console_log_target>(logger->get_shared_timer());
    const soul::fileutil::internal_path folder = soul::fileutil::get_log_directory("Dolvu", "Ticker Service");
    logger->construct_standard_log_targets("Ticker Service", folder, console, true, "ticker-", true);
    logger->hijack_standard_streams();
    soul::print_application_header("Nuv | Ticker Service", "ticker.ini");

    boost::shared_ptr<soul::logger_base> loop = logger->create_sublogger("asyncore", soul::level::parent);
    boost::shared_ptr<soul::logger_base> tickers = logger->create_sublogger("ticker_manager", soul::level::parent);
    const struct {
        boost::shared_ptr<soul::logger_base> to;
        log_level level;
        const char* text;
    } records[] = {
        {tickers, soul::level::error, "an error: ticker 'news' lost its supplier"},
        {tickers, soul::level::failure, "a failure the program survives: no group named 'weather'"},
        {tickers, soul::level::warning, "a warning: subscribe URL not reachable, retrying"},
        {tickers, soul::level::info, "information: ticker 'news' created"},
        {logger, soul::level::output, "standard output level"},
        {loop, soul::level::trace, "loop tracing: one task run"},
    };
    for (const auto& record : records) SOUL_LOG(record.to, record.level) << record.text << "\n";
    std::cout << "a line written to standard output becomes a record of \"out\"" << std::endl;
    std::cerr << "and one written to standard error a record of \"err\"" << std::endl;
    logger->free_hijacked_streams();
    return 0;
}
