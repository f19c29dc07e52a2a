// Says each refusal of a file or folder once on the standard error stream: the named objects'
// folders and files and the registry's, which a program meets again at every use. Any thread.
#pragma once

#include <string>

namespace pal {

// Writes the line (ending with a line end) to the standard error stream in one write, unless the
// same line was written before by this process.
void report_once(const std::string& line);

}  // namespace pal
