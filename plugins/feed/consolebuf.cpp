#include "consolebuf.hpp"

#include "nuv/host.h"
#include "soul/log/colourer.hpp"
#include "soul/log/log_stream_switch.hpp"

#include <climits>
#include <iostream>

namespace soul {

namespace {

// The attribute a coloured write leaves behind: light cyan.
constexpr WORD after_colour = 11;

}  // namespace

// The renderer host offers its console window itself, so no "CONOUT$" device is opened.
consolebuf::consolebuf() : to_host_(true), console_(INVALID_HANDLE_VALUE), colour_(0) {
    log_stream_switch::instance().install(this);
    installed_ = true;
}

consolebuf::consolebuf(HANDLE console, int colour)
    : to_host_(false), console_(console), colour_(static_cast<WORD>(colour)) {}

// Returns once no write is on its way here: the library holding this code may go next.
consolebuf::~consolebuf() {
    if (installed_) log_stream_switch::instance().remove(this);
}

consolebuf::int_type consolebuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return 0;
    const char c = traits_type::to_char_type(ch);
    write(&c, 1);
    return ch;
}

// Both consoles take UTF-8 as it is, so the text goes out byte for byte.
std::streamsize consolebuf::xsputn(const char* text, std::streamsize n) {
    if (n <= 0) return 0;
    write(text, static_cast<std::size_t>(n));
    return n;
}

void consolebuf::write(const char* text, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (to_host_) {
        for (std::size_t step = 0; n > 0; text += step, n -= step) {
            step = n < INT_MAX ? n : INT_MAX;
            nuvConsoleWrite(text, static_cast<int>(step));
        }
        return;
    }
    colour::colourer console(console_);
    if (colour_ != 0) console.set_console_attribute(colour_);
    console.write_console(std::string(text, n));
    if (colour_ != 0) console.set_console_attribute(after_colour);
}

}  // namespace soul
