// Text attributes and text on one console handle; failures (no console, output redirected)
// are ignored. Copyable; used on the thread that writes to the console.
#pragma once

#include <string>

namespace soul {
namespace colour {

class colourer {
public:
    explicit colourer(void* console);

    void set_console_attribute(unsigned int attribute);
    // Attribute 7: grey on black, the console's own colours.
    void restore_defaults();
    void write_console(std::string text);

private:
    void* console_;
};

}  // namespace colour
}  // namespace soul
