// Installs the log targets as the ticker service does (debugger output first, then the
// coloured console teed with a dated log file in the service's log folder, the standard
// streams captured, the application header) and writes a few records of each severity, so
// that the header, the colours and the file can be seen. Prints nothing of its own; the log
// says where the file is ("Started writing log file ...").
//   log_targets_demo [LEVEL]   LEVEL: the accepted log level, 0 to 100 (default 95)
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/make_shared.hpp>

#include "soul/application_header.hpp"
#include "soul/console_log_target.hpp"
#include "soul/debug_log_target.hpp"
#include "soul/fileutil.hpp"
#include "soul/line_logger.hpp"

int main(int argc, char** argv) {
    const long level = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 95;
    if (level < 0 || level > 100) {
        std::cerr << "Log level must be in [0-100]" << std::endl;
        return 2;
    }
    auto logger = boost::make_shared<soul::line_logger>("", log_level(95), boost::shared_ptr<soul::timer>());
    logger->construct_debug_log_target(boost::make_shared<soul::debug_log_target>());
    logger->stream(log_level(40)) << "Logging to the debugger output until the console and file targets are set up\n";
    logger->set_accepted_level(log_level(static_cast<int>(level)));

    auto console = boost::make_shared<soul::console_log_target>(logger->get_shared_timer());
    const soul::fileutil::internal_path folder = soul::fileutil::get_log_directory("Dolvu", "Ticker Service");
    logger->construct_standard_log_targets("Ticker Service", folder, console, true, "ticker-", true);
    logger->hijack_standard_streams();
    soul::print_application_header("Nuv | Ticker Service", "ticker.ini");

    boost::shared_ptr<soul::logger_base> loop = logger->create_sublogger("asyncore", log_level(-1));
    boost::shared_ptr<soul::logger_base> tickers = logger->create_sublogger("ticker_manager", log_level(-1));
    const struct {
        boost::shared_ptr<soul::logger_base> to;
        int level;
        const char* text;
    } records[] = {
        {tickers, 10, "an error: ticker 'news' lost its supplier"},
        {tickers, 20, "a failure the program survives: no group named 'weather'"},
        {tickers, 30, "a warning: subscribe URL not reachable, retrying"},
        {tickers, 40, "information: ticker 'news' created"},
        {logger, 50, "standard output level"},
        {loop, 95, "loop tracing: one task run"},
    };
    for (const auto& record : records)
        if (record.to->should_log(log_level(record.level)))
            record.to->stream(log_level(record.level)) << record.text << "\n";
    std::cout << "a line written to standard output becomes a record of \"out\"" << std::endl;
    std::cerr << "and one written to standard error a record of \"err\"" << std::endl;
    logger->free_hijacked_streams();
    return 0;
}
