/*
 * Sets text attributes on the console handle it was given and writes text to that handle directly,
 * past the standard streams.
 */
#include "soul/log/colourer.hpp"

#include "pal/windows.h"

namespace soul {
namespace colour {

colourer::colourer(void* console) : console_(console) {}

void colourer::set_console_attribute(unsigned int attribute) {
    SetConsoleTextAttribute(console_, static_cast<WORD>(attribute));
}

void colourer::restore_defaults() {
    // Attribute 7, put back after each coloured write.
    set_console_attribute(7);
}

void colourer::write_console(std::string text) {
    DWORD written = 0;
    WriteConsoleA(console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace colour
}  // namespace soul
