// The parts of tickertalk replies shared by the connection commands and the ticker commands:
// the argument count check and its text, the status word, and the reply line's first field.
// Plain functions without state; any thread.
#pragma once

#include <string>
#include <vector>

#include "soul/protocol/message.hpp"

// The text command + ": Wrong argument count. Got " + count + ", expected " + ("at least "
// unless exact) + expected + ".".
std::string wrong_argument_count_text(std::string const& command, int count, int expected, bool exact);

// The arguments are the fields after the tag and the command. True when their number equals
// expected (exact) or is at least expected; otherwise false with the count text in text.
bool check_argument_count(std::string const& command, std::vector<std::string> const& fields, int expected,
                          std::string& text, bool exact);

// "ok" for true, "error" for false.
char const* reply_status_word(bool ok);

// Starts the line with its first field: plain, as plaintalk writes a first field, unless it
// would break the line or its fields (soul::plaintalk_needs_count); such a field is written in
// the counted form instead.
void start_line(soul::message& line, std::string const& first_field);
