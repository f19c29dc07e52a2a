/*
 * Checks the header that print_application_header writes to std::clog and the product details that
 * load_version_info reads from a settings file beside the program. The header is a rule line, the
 * title and a second rule line (both left out for an empty title), an empty line, a Version line,
 * Purpose and Maturity lines only when non-empty, then the system block ending in the time. Each
 * case rewrites the same file and compares only the part up to "Time: ", since the time differs
 * from run to run. A missing file is reported on std::cerr.
 */
#include <boost/test/unit_test.hpp>

#include <iostream>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "pal/linux_system.h"
#include "pal/windows.h"
#include "support/recording_target.hpp"
#include "soul/os/application_header.hpp"
#include "soul/log/line_logger.hpp"
#include "soul/os/system_info.hpp"
#include "support/captured_stream.hpp"

namespace {

// Takes what std::clog and std::cerr get while it lives.
struct captured_streams {
    // The header itself is expected here; only load_version_info's error goes to std::cerr.
    captured_stream clog_text{std::clog};
    captured_stream error_text{std::cerr};
};

// The fixed part of the system block, in the order the header prints it; the time value is left
// out because it cannot be predicted.
std::string system_block_start() {
    std::ostringstream start;
    start << "PID: " << GetCurrentProcessId() << "\nUser: " << soul::get_user_name()
          << "\nHost: " << soul::get_host_name() << "\nOS: " << soul::get_os_description()
          << "\nSystem: " << pal::linux_system_description() << "\nTime: ";
    return start.str();
}

const std::string separator = "==============================\n";

}  // namespace

// The rows show the rules: an empty title drops both the title and the second rule line, CR before
// line ends is removed, empty values and keys with spaces around them print nothing, and a missing
// file prints an "unavailable" line instead of the Version line.
BOOST_AUTO_TEST_CASE(header_texts) {
    soul_test::settings_file_beside_program file("soul-header");
    const struct {
        const char* title;
        const char* content;  // null: no file
        std::string before_system_block;
    } rows[] = {
        {"Nuv | Ticker Service", "ProductVersion=1.2\n",
         separator + "Nuv | Ticker Service\n" + separator + "\nVersion: 1.2\n"},
        {"", "ProductVersion=1.2\n", separator + "\nVersion: 1.2\n"},
        {"T", "purpose=demo\n", separator + "T\n" + separator + "\nVersion: \nPurpose: demo\n"},
        {"T", "ProductVersion=2.0\r\npurpose=on air\r\nmaturity=beta\r\n",
         separator + "T\n" + separator + "\nVersion: 2.0\nPurpose: on air\nMaturity: beta\n"},
        {"T", "purpose=\nmaturity=\n", separator + "T\n" + separator + "\nVersion: \n"},
        {"T", " purpose = x\n", separator + "T\n" + separator + "\nVersion: \n"},
        {"T", nullptr, separator + "T\n" + separator + "\nVersion information unavailable.\n"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.title << " / " << (row.content ? row.content : "no file")) {
            if (row.content)
                file.put(row.content);
            else
                file.remove();
            std::string text;
            {
                // The capture is scoped so that it ends before the checks, which may write to the
                // streams themselves.
                captured_streams streams;
                soul::print_application_header(row.title, file.name);
                text = streams.clog_text.text();
            }
            const std::string expected = row.before_system_block + system_block_start();
            // Only a prefix is compared because the text after "Time: " varies.
            BOOST_CHECK_EQUAL(text.substr(0, expected.size()), expected);
            // The block ends with the time's own line end and an empty line.
            BOOST_CHECK_EQUAL(text.substr(text.size() - 2), "\n\n");
            // CRLF rows must leave no CR anywhere in the output.
            BOOST_CHECK_EQUAL(text.find('\r'), std::string::npos);
        }
    }
}

// With the standard streams taken over by a line logger, each header line becomes one record. The
// title is empty here, so the rule line is followed at once by the empty line, and the trailing
// empty line is the last record.
BOOST_AUTO_TEST_CASE(captured_header_lines_become_log_records) {
    soul_test::settings_file_beside_program file("soul-header-records");
    file.put("ProductVersion=1.2\n");
    auto logger = boost::make_shared<soul::line_logger>("", soul::level::output, boost::shared_ptr<soul::timer>());
    auto target = boost::make_shared<soul_test::recording_target>();
    logger->set_log_target(target);
    logger->hijack_standard_streams();
    soul::print_application_header("", file.name);
    logger->free_hijacked_streams();
    const std::vector<std::string> texts = target->texts();
    BOOST_REQUIRE_GE(texts.size(), 4u);
    BOOST_CHECK_EQUAL(texts[0], "==============================");
    BOOST_CHECK_EQUAL(texts[1], "");
    BOOST_CHECK_EQUAL(texts[2], "Version: 1.2");
    BOOST_CHECK_EQUAL(texts.back(), "");
    for (auto const& record : target->records) {
        // Every captured line is recorded at level 40 under the "log" labels, whatever its
        // content.
        BOOST_CHECK_EQUAL(record.level, 40);
        BOOST_CHECK_EQUAL(record.labels, "log");
    }
}

// Each row starts from the "old" values, so a value that stays old shows the key was not matched.
// Unlike read_ini_file, a later duplicate key wins, a key with no separator sets an empty value,
// leading separators are skipped, and a value is cut at the next separator.
BOOST_AUTO_TEST_CASE(version_info_reads_the_three_keys) {
    soul_test::settings_file_beside_program file("soul-version");
    const struct {
        const char* content;
        const char* version;
        const char* purpose;
        const char* maturity;
    } rows[] = {
        {"ProductVersion=1.2\npurpose=demo\nmaturity=beta\n", "1.2", "demo", "beta"},
        {"ProductVersion=1.2\nProductVersion=1.3\n", "1.3", "old purpose", "old maturity"},
        {"purpose\n", "old version", "", "old maturity"},
        {"==maturity==rc==x\n=purpose=p\n", "old version", "p", "rc"},
        {" purpose = x\nother=1\n", "old version", "old purpose", "old maturity"},
        {"ProductVersion=4.5\r\n", "4.5", "old purpose", "old maturity"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.content) {
            file.put(row.content);
            std::string version = "old version", purpose = "old purpose", maturity = "old maturity";
            soul::load_version_info(version, purpose, maturity, file.name);
            BOOST_CHECK_EQUAL(version, row.version);
            BOOST_CHECK_EQUAL(purpose, row.purpose);
            BOOST_CHECK_EQUAL(maturity, row.maturity);
        }
    }
    // With no file, the outputs must stay exactly as passed in and one line must go to std::cerr.
    file.remove();
    std::string version = "v", purpose = "p", maturity = "m";
    captured_streams streams;
    soul::load_version_info(version, purpose, maturity, file.name);
    BOOST_CHECK_EQUAL(streams.error_text.text(), "Unable to open " + file.name + " containing product information\n");
    BOOST_CHECK_EQUAL(version + purpose + maturity, "vpm");
}
