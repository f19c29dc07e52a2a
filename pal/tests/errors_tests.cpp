/*
 * Tests the layer's error handling. This covers the errno maps to Windows errors and to Windows
 * Sockets errors, the per-thread last error that GetLastError and WSAGetLastError share, and
 * FormatMessageA's system texts. The last test reads the layer's own sources to collect every
 * ERROR_ and WSA code that errors.h defines and that the sources use. It then checks that each of
 * those codes has a message text.
 */
#include <boost/test/unit_test.hpp>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "errors/errno_mapping.h"
#include "pal/windows.h"

namespace {

// One errno value with the Windows error it must map to.
struct errno_case {
    int error_number;
    DWORD expected;
};

// One errno value with the Windows Sockets error it must map to.
struct socket_errno_case {
    int error_number;
    int expected;
};

// The files below a folder of the layer's sources, its sub-folders included, with one of the
// suffixes, as text, by path.
std::map<std::string, std::string> source_files(const std::string& folder, const std::vector<std::string>& suffixes) {
    std::map<std::string, std::string> files;
    DIR* directory = ::opendir(folder.c_str());
    BOOST_REQUIRE_MESSAGE(directory != nullptr, "cannot read " << folder);
    while (dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Folders are followed by recursion on d_type, and files are keyed by their full path, so
        // results from separate calls merge without clashes.
        if (entry->d_type == DT_DIR) {
            const std::map<std::string, std::string> below = source_files(folder + "/" + name, suffixes);
            files.insert(below.begin(), below.end());
            continue;
        }
        for (const std::string& suffix : suffixes)
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                std::ifstream in(folder + "/" + name, std::ios::binary);
                files[folder + "/" + name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
    }
    ::closedir(directory);
    return files;
}

}  // namespace

// Each errno goes through both the plain mapping and set_last_error_from_errno; the last error is
// set to 12345 first, so a call that set nothing fails the check. 0 must map to ERROR_SUCCESS.
BOOST_AUTO_TEST_CASE(file_and_object_errno_values_map_to_windows_errors) {
    const errno_case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ENOSPC, ERROR_DISK_FULL},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ECANCELED, ERROR_OPERATION_ABORTED},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ETIMEDOUT, ERROR_TIMEOUT},
        // A resource that is short for now is no operation in progress: 997 belongs to requests
        // that are really pending, which the overlapped paths report themselves.
        {EAGAIN, ERROR_NO_SYSTEM_RESOURCES},
    };
    for (const errno_case& c : cases) {
        BOOST_TEST_CONTEXT("errno " << c.error_number << " (" << std::strerror(c.error_number) << ")") {
            BOOST_TEST(pal::win32_error_from_errno(c.error_number) == c.expected);
            SetLastError(12345);
            pal::set_last_error_from_errno(c.error_number);
            BOOST_TEST(GetLastError() == c.expected);
        }
    }
}

// The same pattern for sockets: both EAGAIN and EINPROGRESS must give WSAEWOULDBLOCK, and
// WSASetLastError(12345) first shows the setter wrote the value.
BOOST_AUTO_TEST_CASE(socket_errno_values_map_to_windows_sockets_errors) {
    const socket_errno_case cases[] = {
        {0, 0},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {EACCES, WSAEACCES},
        {ECONNABORTED, WSAECONNABORTED},
        {ECONNRESET, WSAECONNRESET},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ENETUNREACH, WSAENETUNREACH},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEWOULDBLOCK},
        {ENOTSOCK, WSAENOTSOCK},
        {ENOTCONN, WSAENOTCONN},
        {EMSGSIZE, WSAEMSGSIZE},
        {EINVAL, WSAEINVAL},
    };
    for (const socket_errno_case& c : cases) {
        BOOST_TEST_CONTEXT("errno " << c.error_number << " (" << std::strerror(c.error_number) << ")") {
            BOOST_TEST(pal::winsock_error_from_errno(c.error_number) == c.expected);
            WSASetLastError(12345);
            pal::set_winsock_error_from_errno(c.error_number);
            BOOST_TEST(WSAGetLastError() == c.expected);
        }
    }
}

// Both calls read one value: 10061 is WSAECONNREFUSED's number and 5 is ERROR_ACCESS_DENIED's.
BOOST_AUTO_TEST_CASE(windows_sockets_shares_the_last_error) {
    WSASetLastError(WSAECONNREFUSED);
    BOOST_TEST(GetLastError() == 10061u);
    SetLastError(ERROR_ACCESS_DENIED);
    BOOST_TEST(WSAGetLastError() == 5);
}

// A new thread starts with 0, and its own set does not reach the main thread's
// ERROR_ACCESS_DENIED.
BOOST_AUTO_TEST_CASE(last_error_belongs_to_each_thread) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seen_at_start = 99;
    DWORD seen_after_set = 99;
    std::thread other([&] {
        seen_at_start = GetLastError();
        SetLastError(ERROR_INVALID_PARAMETER);
        seen_after_set = GetLastError();
    });
    other.join();
    BOOST_TEST(seen_at_start == 0u);
    BOOST_TEST(seen_after_set == ERROR_INVALID_PARAMETER);
    BOOST_TEST(GetLastError() == ERROR_ACCESS_DENIED);
}

BOOST_AUTO_TEST_CASE(format_message_gives_the_system_text_with_its_line_end) {
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    struct text_case {
        DWORD code;
        const char* text;
    };
    const text_case cases[] = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {10061, "No connection could be made because the target machine actively refused it.\r\n"},
    };
    for (const text_case& c : cases) {
        BOOST_TEST_CONTEXT("code " << c.code) {
            char buffer[1024];
            // The returned length counts the text without the terminator, and the text includes
            // its final \r\n.
            DWORD length = FormatMessageA(flags, nullptr, c.code, 0, buffer, sizeof buffer, nullptr);
            BOOST_TEST(length == std::strlen(c.text));
            BOOST_TEST(std::string(buffer) == c.text);
        }
    }
}

BOOST_AUTO_TEST_CASE(every_known_text_ends_with_a_line_end) {
    // Callers print the form "and nothing more" and rely on the system's own line end.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    int known = 0;
    // Codes 0 to 11999 cover the Windows errors and the sockets range from 10000. Each text found
    // must be longer than its line end, end with \r\n and hold no other \r. The count over 40
    // keeps the test from passing when no code has a text.
    for (DWORD code = 0; code < 12000; ++code) {
        char buffer[1024];
        DWORD length = FormatMessageA(flags, nullptr, code, 0, buffer, sizeof buffer, nullptr);
        if (length == 0) continue;
        ++known;
        std::string text(buffer, length);
        BOOST_TEST_CONTEXT("code " << code) {
            BOOST_TEST(text.size() > 2u);
            BOOST_TEST(text.compare(text.size() - 2, 2, "\r\n") == 0);
            BOOST_TEST(text.find('\r') == text.size() - 2);
        }
    }
    BOOST_TEST(known > 40);
}

BOOST_AUTO_TEST_CASE(unknown_code_gives_no_text_and_317) {
    char buffer[1024] = "untouched";
    SetLastError(0);
    // A code with no text returns 0, sets ERROR_MR_MID_NOT_FOUND and writes nothing useful to the
    // buffer.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x2FFFFFFF, 0,
                                  buffer, sizeof buffer, nullptr);
    BOOST_TEST(length == 0u);
    BOOST_TEST(GetLastError() == ERROR_MR_MID_NOT_FOUND);
}

// The text is 19 bytes. A 19-byte buffer leaves no room for the terminator and fails with
// ERROR_INSUFFICIENT_BUFFER, while 20 bytes fit and the call returns 19.
BOOST_AUTO_TEST_CASE(buffer_too_small_gives_122_and_an_exact_fit_works) {
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const std::string text = "Access is denied.\r\n";
    char buffer[64];
    SetLastError(0);
    BOOST_TEST(FormatMessageA(flags, nullptr, 5, 0, buffer, static_cast<DWORD>(text.size()), nullptr) == 0u);
    BOOST_TEST(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    BOOST_TEST(FormatMessageA(flags, nullptr, 5, 0, buffer, static_cast<DWORD>(text.size() + 1), nullptr) ==
               text.size());
    BOOST_TEST(std::string(buffer) == text);
}

BOOST_AUTO_TEST_CASE(every_code_the_layer_reports_has_a_text) {
    // The codes are the error constants the layer's headers define (Windows errors as ERROR_*,
    // Windows Sockets errors as WSA* from 10000 on); a code the layer reports is one whose name
    // its sources use. Callers print FormatMessageA's text for whatever the layer reports.
    const std::string root = PAL_SOURCE_DIR;
    // Headers under include/pal and sources under src are all parsed for defines, but only src is
    // searched for uses.
    std::map<std::string, std::string> files = source_files(root + "/include/pal", {".h"});
    const std::map<std::string, std::string> sources = source_files(root + "/src", {".h", ".cpp"});
    files.insert(sources.begin(), sources.end());
    std::map<std::string, DWORD> codes;
    for (const auto& file : files) {
        std::istringstream lines(file.second);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string directive, name, value;
            // A line counts only if its first three words are #define, a name and a value of
            // digits and u: a line such as #define ERROR_X 5u would give 5, since stoul stops at
            // the u.
            if (!(words >> directive >> name >> value) || directive != "#define") continue;
            if (value.empty() || value.find_first_not_of("0123456789u") != std::string::npos) continue;
            const DWORD code = static_cast<DWORD>(std::stoul(value));
            if (name.compare(0, 6, "ERROR_") == 0 || (name.compare(0, 3, "WSA") == 0 && code >= 10000)) {
                codes[name] = code;
                // One table: the errors header defines every error number.
                BOOST_TEST(file.first == root + "/include/pal/errors.h", name << " is defined in " << file.first);
            }
        }
    }
    // The lower bound stops the test from passing if the parse finds few codes or none.
    BOOST_REQUIRE(codes.size() > 80u);

    auto is_name_byte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::set<std::string> reported;
    for (const auto& file : sources) {
        const std::string& text = file.second;
        for (const auto& code : codes) {
            // Each occurrence is tried until one is a use. A match with a name byte on either side
            // is part of a longer name, such as ERROR_X inside ERROR_XY.
            for (std::size_t at = text.find(code.first); at != std::string::npos; at = text.find(code.first, at + 1)) {
                const std::size_t after = at + code.first.size();
                if ((at > 0 && is_name_byte(text[at - 1])) || (after < text.size() && is_name_byte(text[after])))
                    continue;
                // A use beyond the name's own definition.
                const std::size_t line_start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
                // Only a #define or #ifndef starting at the line's first column counts as the
                // definition; an indented one, or any other line, is a use.
                if (text.compare(line_start, 7, "#define") != 0 && text.compare(line_start, 7, "#ifndef") != 0) {
                    reported.insert(code.first);
                    break;
                }
            }
        }
    }
    // Likewise, too few uses found points at a broken search rather than a passing layer.
    BOOST_REQUIRE(reported.size() > 60u);

    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // codes holds every reported name, so codes[name] adds no entry.
    for (const std::string& name : reported) {
        BOOST_TEST_CONTEXT(name << " (" << codes[name] << ")") {
            char buffer[1024];
            BOOST_TEST(FormatMessageA(flags, nullptr, codes[name], 0, buffer, sizeof buffer, nullptr) > 0u);
        }
    }
}
