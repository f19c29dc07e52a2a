#include <boost/test/unit_test.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "pal/windows.h"

namespace {

struct errno_case {
    int error_number;
    DWORD expected;
};

struct socket_errno_case {
    int error_number;
    int expected;
};

}  // namespace

BOOST_AUTO_TEST_CASE(file_and_object_errno_values_map_to_windows_errors) {
    const errno_case cases[] = {
        {0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED}, {EPERM, ERROR_ACCESS_DENIED},     {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EEXIST, ERROR_ALREADY_EXISTS}, {EINVAL, ERROR_INVALID_PARAMETER},
        {EPIPE, ERROR_BROKEN_PIPE},   {ENOSPC, ERROR_DISK_FULL},        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {ECANCELED, ERROR_OPERATION_ABORTED}, {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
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

BOOST_AUTO_TEST_CASE(windows_sockets_shares_the_last_error) {
    WSASetLastError(WSAECONNREFUSED);
    BOOST_TEST(GetLastError() == 10061u);
    SetLastError(ERROR_ACCESS_DENIED);
    BOOST_TEST(WSAGetLastError() == 5);
}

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
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0x2FFFFFFF, 0,
                                  buffer, sizeof buffer, nullptr);
    BOOST_TEST(length == 0u);
    BOOST_TEST(GetLastError() == ERROR_MR_MID_NOT_FOUND);
}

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
