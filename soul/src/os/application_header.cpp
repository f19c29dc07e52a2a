/*
 * Prints a startup banner to std::clog: an optional title between separator lines, then version,
 * purpose and maturity taken from a settings file, then process and system facts. Both readers
 * find the file through fileutil::find_settings_file. print_application_header goes through
 * read_ini_file and prints a fallback line when the file cannot be opened. load_version_info
 * parses the lines itself into the caller's strings and leaves them untouched when the file is
 * missing.
 */
#include "soul/os/application_header.hpp"

#include <time.h>

#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "pal/linux_system.h"
#include "pal/windows.h"
#include "soul/os/fileutil.hpp"
#include "soul/os/system_info.hpp"

namespace soul {

namespace {

const char separator_line[] = "==============================\n";

// The line's pieces between "=" signs, empty ones dropped.
std::vector<std::string> tokens_of(std::string const& line) {
    // Example: "a==b=c" gives "a", "b" and "c"; "==" gives no tokens, and "ProductVersion=" gives
    // one, so its value becomes empty.
    std::vector<std::string> tokens;
    std::string::size_type start = 0;
    while ((start = line.find_first_not_of('=', start)) != std::string::npos) {
        const std::string::size_type end = line.find('=', start);
        tokens.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end;
    }
    return tokens;
}

}  // namespace

void print_application_header(std::string title, std::string file) {
    if (!title.empty()) std::clog << separator_line << title << "\n";
    std::clog << separator_line << "\n";
    try {
        std::map<std::string, std::string> values = fileutil::read_ini_file(file, "=");
        // operator[] yields an empty string for a missing key, so the Version line is always
        // printed, perhaps empty; purpose and maturity are printed only when they have text.
        std::clog << "Version: " << values["ProductVersion"] << "\n";
        if (!values["purpose"].empty()) std::clog << "Purpose: " << values["purpose"] << "\n";
        if (!values["maturity"].empty()) std::clog << "Maturity: " << values["maturity"] << "\n";
    } catch (fileutil::settings_unavailable_error const&) {
        std::clog << "Version information unavailable.\n";
    }
    print_system_info(std::clog);
}

void load_version_info(std::string& version, std::string& purpose, std::string& maturity, std::string file) {
    std::ifstream in(fileutil::find_settings_file(file).string().c_str());
    if (!in.is_open()) {
        std::cerr << "Unable to open " << file << " containing product information" << std::endl;
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Lines ending in CRLF would otherwise keep the CR in their value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> tokens = tokens_of(line);
        if (tokens.empty()) continue;
        const std::string value = tokens.size() > 1 ? tokens[1] : std::string();
        // A key seen again overwrites the earlier value, unlike read_ini_file, which keeps the
        // first.
        if (tokens[0] == "ProductVersion")
            version = value;
        else if (tokens[0] == "purpose")
            purpose = value;
        else if (tokens[0] == "maturity")
            maturity = value;
    }
}

// The "OS: " line is the Windows version that callers compare; the system beneath it follows
// for the person reading the log.
void print_system_info(std::ostream& out) {
    const time_t now = ::time(nullptr);
    char when[64] = "";
    // ctime_r's text ends in its own newline, so the Time line is followed by a blank one.
    if (::ctime_r(&now, when) == nullptr) when[0] = '\0';
    out << "PID: " << GetCurrentProcessId() << "\nUser: " << get_user_name() << "\nHost: " << get_host_name()
        << "\nOS: " << get_os_description() << "\nSystem: " << pal::linux_system_description() << "\nTime: " << when
        << "\n";
}

}  // namespace soul
