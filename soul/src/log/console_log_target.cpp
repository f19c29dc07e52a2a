/*
 * Writes each message with a positive level to the standard output console as one coloured line.
 * The line holds the time prefix, the bracketed labels, then the text in a colour picked by level,
 * and the default attribute comes back afterwards.
 */
#include "soul/log/console_log_target.hpp"

#include "soul/log/is_console.hpp"
#include "pal/windows.h"

namespace soul {

namespace {

const unsigned int time_attribute = 9;    // bright blue
const unsigned int labels_attribute = 7;  // grey
const unsigned int level_attributes[10] = {78, 12, 4, 14, 15, 7, 13, 5, 10, 2};

}  // namespace

console_log_target::console_log_target(boost::shared_ptr<timer> const& shared_timer)
    : console_(GetStdHandle(STD_OUTPUT_HANDLE)),
      on_console_(is_console(console_)),
      time_tracker_(shared_timer),
      colourer_(console_) {}

unsigned int console_log_target::attribute_of(int level) {
    // Levels map by tens onto the ten-entry table, clamped. Level 37 takes entry 3, -15 takes
    // entry 0, and 100 or more takes entry 9.
    const int index = level / 10;
    return level_attributes[index < 0 ? 0 : (index > 9 ? 9 : index)];
}

void console_log_target::write_message(log_message& message) {
    // Off a console every call below would fail: none is made.
    if (message.level <= 0 || !on_console_) return;
    colourer_.set_console_attribute(time_attribute);
    colourer_.write_console(time_tracker_.get_time_prefix(message.time));
    colourer_.set_console_attribute(labels_attribute);
    colourer_.write_console(" [" + message.labels + "] ");
    colourer_.set_console_attribute(attribute_of(message.level));
    colourer_.write_console(message.text);
    colourer_.write_console("\n");
    // Reset after every message, so later console output is not left in the level's colour.
    colourer_.restore_defaults();
}

}  // namespace soul
