/*
 * Builds the pieces common to tickertalk replies: the wrong-count text and its check, the status
 * word, and a line's first field in plain or counted plaintalk form.
 */
#include "socketserver/tickertalk_reply.hpp"

#include "soul/protocol/plaintalk_field.hpp"

std::string wrong_argument_count_text(std::string const& command, int count, int expected, bool exact) {
    return command + ": Wrong argument count. Got " + std::to_string(count) + ", expected " +
           (exact ? "" : "at least ") + std::to_string(expected) + ".";
}

bool check_argument_count(std::string const& command, std::vector<std::string> const& fields, int expected,
                          std::string& text, bool exact) {
    // The tag and the command are not counted. Example: {"t","DeleteTicker","x","y"} gives 2,
    // which fails exactly 1 but passes at least 1.
    const int count = static_cast<int>(fields.size()) - 2;
    if (exact ? count == expected : count >= expected) return true;
    text = wrong_argument_count_text(command, count, expected, exact);
    return false;
}

char const* reply_status_word(bool ok) {
    return ok ? "ok" : "error";
}

void start_line(soul::message& line, std::string const& first_field) {
    if (!soul::plaintalk_needs_count(first_field)) {
        line.start(first_field);
        return;
    }
    // Counted form: the length prefix first, then the raw bytes, so the reader takes the field by
    // length rather than by scanning it.
    line.start(soul::plaintalk_count_prefix(first_field.size()));
    line.write(first_field.data(), static_cast<std::streamsize>(first_field.size()));
}
