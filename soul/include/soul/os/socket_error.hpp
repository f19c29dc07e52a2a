// Windows Sockets failures in the Windows error form: socket_error for a failed socket call and
// bind_failed for a failed bind. Stateless; any thread may use these, and the exceptions may be
// copied across threads.
#pragma once

#include <ios>
#include <memory>
#include <string>

namespace soul {
namespace net {

// what + ": " + the Windows error form of the code (soul::osutil::win32::format_win32_error).
std::string socket_error_message(std::string what, int code);

// An std::ios_base::failure whose what() is exactly socket_error_message(what, code); the
// library's own failure text would add a suffix of its own, so the text is kept here.
class socket_error : public std::ios_base::failure {
public:
    socket_error(const std::string& what, int code);
    const char* what() const noexcept override;

protected:
    // Exactly the text.
    explicit socket_error(std::shared_ptr<const std::string> text);

private:
    std::shared_ptr<const std::string> text_;  // shared, so copying never throws
};

// "bind failed" with the error of WSAGetLastError() at construction.
class bind_failed : public socket_error {
public:
    bind_failed();
    // One line: what + ": " + the Windows error form of the code without its line end, then a
    // blank and the advice when there is one. For a caller that knows what the port is for and
    // what to do when it is taken.
    bind_failed(std::string const& what, int code, std::string const& advice);
};

}  // namespace net
}  // namespace soul
