// The Linux system beneath the Windows version that the layer reports, named for a person
// reading a log: the kernel release and the distribution. Stateless; any thread.
#pragma once

#include <string>

namespace pal {

// "Linux ", the kernel release (uname), ", " and the distribution's name from /etc/os-release
// (else /usr/lib/os-release), e.g. "Linux 6.1.0-18-amd64, Debian GNU/Linux 12 (bookworm)".
std::string linux_system_description();

// The same text from its two sources: the distribution's name is the os-release text's
// PRETTY_NAME, else NAME and VERSION, else "unknown distribution". Values may be quoted (single
// or double quotes, backslash escapes in double quotes); control bytes read as "?", so the text
// is one line whatever the file holds. An empty release reads "unknown kernel".
std::string describe_linux_system(std::string const& kernel_release, std::string const& os_release);

}  // namespace pal
