// A program's identification in its log: the application header (title, version, purpose and
// maturity from a product information file found by the settings lookup, then the process and
// machine block), written to std::clog, and the same three properties read into strings.
// Stateless; any thread, though the header's lines only stay together when one thread writes.
#pragma once

#include <ostream>
#include <string>

namespace soul {

// Writes to std::clog: the title between separator lines (only the closing one for an empty
// title), "Version: " and the file's ProductVersion, "Purpose: " and "Maturity: " when they
// are not empty ("Version information unavailable." when the file cannot be opened), then the
// system block. The settings lookup's std::runtime_error, when the program's own folder cannot
// be determined, leaves the function.
void print_application_header(std::string title, std::string file);

// Sets version, purpose and maturity from the file's "ProductVersion", "purpose" and
// "maturity" lines (a later line wins; a line with the key alone gives empty text); those
// whose key is absent keep their value. A file that cannot be opened is reported on
// std::cerr ("Unable to open <file> containing product information") and changes nothing.
void load_version_info(std::string& version, std::string& purpose, std::string& maturity, std::string file);

// "PID: ", "User: ", "Host: ", "OS: " (the Windows version), "System: " (the Linux kernel release
// and distribution) and "Time: " lines of the process and machine, ending with an empty line.
void print_system_info(std::ostream& out);

}  // namespace soul
