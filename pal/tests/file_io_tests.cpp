/*
 * Checks that the file calls from pal/windows.h behave as the Win32 contract expects, using real
 * files on the host file system. Each case works in its own private folder, given by
 * folder_fixture, whose helpers write and read files through standard streams to check from
 * outside what the handle calls did. The cases cover creation dispositions and their error codes,
 * file modes under any umask, paths that cannot be opened, access checks, UTF-16 names, the file
 * position and end of file, overlapped I/O completing through a port, and handles that are closed
 * or are not files.
 */
#include <boost/test/unit_test.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "pal/windows.h"
#include "support/private_folder.h"

namespace {

// A private folder for the case's files, removed afterwards.
struct folder_fixture : private_folder {
    folder_fixture() : private_folder("pal-file-io") {}

    void put(const std::string& name, const std::string& content) const {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // it, so the file is complete before the next line runs.
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string contents(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        // Reads in binary mode through stream buffer iterators, which keeps every byte, including
        // the zero bytes that row contents hold; a file that does not exist yields an empty
        // string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Shares reading and writing, so contents() can read the file while the handle is still open.
    // The caller must close the handle it gets back; on failure the handle is INVALID_HANDLE_VALUE
    // and the code is in GetLastError.
    HANDLE open(const std::string& name, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) const {
        return CreateFileA(path(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags,
                           nullptr);
    }
};

// Builds a zeroed OVERLAPPED, so hEvent is null and the status fields start clear, with a 64-bit
// offset split into two halves: at_offset(5, 1) names byte 4294967296 + 5. The completion packet
// gives back the address of the caller's copy, as the overlapped case checks.
OVERLAPPED at_offset(DWORD low, DWORD high = 0) {
    OVERLAPPED o;
    std::memset(&o, 0, sizeof o);
    o.Offset = low;
    o.OffsetHigh = high;
    return o;
}

}  // namespace

// Boost builds a fresh folder_fixture for each case, so file names may repeat from one case to
// another.
BOOST_FIXTURE_TEST_SUITE(files, folder_fixture)

BOOST_AUTO_TEST_CASE(creation_dispositions) {
    // content_after is the file's expected text after the call; null means it is not checked,
    // which is used where the file never existed. last_error 0 means a successful open must leave
    // 0.
    struct disposition_case {
        const char* what;
        bool exists_before;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD last_error;
        const char* content_after;
    };
    const DWORD rw = GENERIC_READ | GENERIC_WRITE;
    const disposition_case cases[] = {
        {"create new, absent", false, rw, CREATE_NEW, true, 0, ""},
        {"create new, present", true, rw, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        {"create always, absent", false, rw, CREATE_ALWAYS, true, 0, ""},
        {"create always, present", true, rw, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing, absent", false, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open existing, present", true, GENERIC_READ, OPEN_EXISTING, true, 0, "old"},
        {"open always, absent", false, rw, OPEN_ALWAYS, true, 0, ""},
        {"open always, present", true, rw, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate existing, present", true, GENERIC_WRITE, TRUNCATE_EXISTING, true, 0, ""},
        {"truncate existing, absent", false, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"truncate without write access", true, GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, "old"},
        {"unknown disposition", true, rw, 9, false, ERROR_INVALID_PARAMETER, "old"},
    };
    // Each row uses its own file name, so a file made by one row cannot change the outcome of the
    // next.
    int index = 0;
    for (const disposition_case& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            const std::string name = "case" + std::to_string(index++);
            if (c.exists_before) put(name, "old");
            // A sentinel that no call sets, so a call that leaves the last error untouched shows
            // up as a mismatch instead of passing on a stale 0.
            SetLastError(12345);
            HANDLE file = open(name, c.access, c.disposition);
            const DWORD error = GetLastError();
            BOOST_CHECK_EQUAL(file != INVALID_HANDLE_VALUE, c.opens);
            // On success the expected code is 0 or ERROR_ALREADY_EXISTS, so successful opens must
            // also overwrite the sentinel.
            if (c.opens || c.last_error != 0) BOOST_CHECK_EQUAL(error, c.last_error);
            if (file != INVALID_HANDLE_VALUE) BOOST_CHECK(CloseHandle(file));
            if (c.content_after != nullptr) BOOST_CHECK_EQUAL(contents(name), c.content_after);
        }
    }
}

// create_file_with_mode gives a new file exactly the requested mode: under umask 077, 0640 would
// become 0600 with a plain open, but the test expects 0640. A file that already exists keeps its
// mode, 0604, even under CREATE_ALWAYS.
BOOST_AUTO_TEST_CASE(a_file_made_with_a_mode_has_that_mode_whatever_the_umask) {
    const struct {
        const char* what;
        mode_t umask;
        bool exists_before;
        DWORD disposition;
        mode_t mode_after;
    } cases[] = {
        {"no umask", 0, false, CREATE_NEW, 0640},
        {"a narrow umask", 077, false, CREATE_NEW, 0640},
        {"open always, absent", 022, false, OPEN_ALWAYS, 0640},
        {"open always, present", 0, true, OPEN_ALWAYS, 0604},
        {"create always, present", 0, true, CREATE_ALWAYS, 0604},
    };
    int index = 0;
    for (const auto& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            const std::string name = path("moded" + std::to_string(index++));
            if (c.exists_before) {
                put(name.substr(root.size() + 1), "old");
                BOOST_REQUIRE(::chmod(name.c_str(), 0604) == 0);
            }
            // The umask is process-wide, so it is set only around the one call and restored
            // straight away, before any REQUIRE could leave the case with it still changed.
            const mode_t saved = ::umask(c.umask);
            HANDLE file =
                pal::create_file_with_mode(name.c_str(), GENERIC_WRITE, c.disposition, FILE_ATTRIBUTE_NORMAL, 0640);
            ::umask(saved);
            BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
            BOOST_CHECK(CloseHandle(file));
            struct stat status;
            BOOST_REQUIRE(::stat(name.c_str(), &status) == 0);
            // Masking with 07777 drops the file-type bits of st_mode and keeps the permission,
            // setuid, setgid and sticky bits.
            BOOST_CHECK_EQUAL(status.st_mode & 07777, c.mode_after);
        }
    }
}

// A directory is refused with ERROR_ACCESS_DENIED and a FIFO with ERROR_NOT_SUPPORTED, whether the
// handle is asked for reading or for writing.
BOOST_AUTO_TEST_CASE(what_cannot_be_opened) {
    BOOST_CHECK(::mkdir(path("sub").c_str(), 0700) == 0);
    BOOST_CHECK(open("sub", GENERIC_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_ACCESS_DENIED);
    BOOST_CHECK(open("sub", GENERIC_WRITE, OPEN_EXISTING) == INVALID_HANDLE_VALUE);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_ACCESS_DENIED);
    // A pipe would block its opener or raise SIGPIPE on a write: refused either way.
    BOOST_CHECK(::mkfifo(path("pipe").c_str(), 0600) == 0);
    BOOST_CHECK(open("pipe", GENERIC_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_NOT_SUPPORTED);
    BOOST_CHECK(open("pipe", GENERIC_WRITE, OPEN_EXISTING) == INVALID_HANDLE_VALUE);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_NOT_SUPPORTED);
}

// A folder missing anywhere on the path gives ERROR_PATH_NOT_FOUND, even for dispositions that
// would create the file. Only a missing final name under a present folder gives
// ERROR_FILE_NOT_FOUND.
BOOST_AUTO_TEST_CASE(a_missing_folder_on_the_path_gives_3_and_a_missing_file_2) {
    BOOST_REQUIRE(::mkdir(path("present").c_str(), 0700) == 0);
    const struct {
        const char* name;
        DWORD disposition;
        DWORD error;
    } rows[] = {
        {"missing/file", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"missing/file", CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {"missing/file", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"present/missing/file", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"present/file", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"present/file", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name << " with disposition " << row.disposition) {
            // Cleared first, so a code left over from the row before cannot satisfy the check.
            SetLastError(0);
            BOOST_CHECK(open(row.name, GENERIC_READ | GENERIC_WRITE, row.disposition) == INVALID_HANDLE_VALUE);
            BOOST_CHECK_EQUAL(GetLastError(), row.error);
        }
    }
}

// A transfer the handle was not opened for fails with ERROR_ACCESS_DENIED, and the byte count is
// reset to 0. This holds on both plain and overlapped handles.
BOOST_AUTO_TEST_CASE(a_transfer_the_handle_has_no_access_for_gives_5) {
    put("data", "some bytes");
    const struct {
        const char* what;
        DWORD access;
        DWORD flags;
        bool writing;
    } rows[] = {
        {"write on a read-only handle", GENERIC_READ, FILE_ATTRIBUTE_NORMAL, true},
        {"read on a write-only handle", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, false},
        {"overlapped write on a read-only handle", GENERIC_READ, FILE_FLAG_OVERLAPPED, true},
        {"overlapped read on a write-only handle", GENERIC_WRITE, FILE_FLAG_OVERLAPPED, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.what) {
            HANDLE file = open("data", row.access, OPEN_EXISTING, row.flags);
            BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
            char buffer[4] = {'a', 'b', 'c', 'd'};
            DWORD count = 99;
            OVERLAPPED overlapped = at_offset(0);
            // Only the overlapped handles get an OVERLAPPED; the plain rows pass null, as a
            // synchronous call would.
            OVERLAPPED* request = row.flags == FILE_FLAG_OVERLAPPED ? &overlapped : nullptr;
            SetLastError(0);
            const BOOL done = row.writing ? WriteFile(file, buffer, sizeof buffer, &count, request)
                                          : ReadFile(file, buffer, sizeof buffer, &count, request);
            BOOST_CHECK(!done);
            BOOST_CHECK_EQUAL(GetLastError(), ERROR_ACCESS_DENIED);
            BOOST_CHECK_EQUAL(count, 0u);
            BOOST_CHECK(CloseHandle(file));
        }
    }
    // The file is unchanged, so none of the refused writes reached it.
    BOOST_CHECK_EQUAL(contents("data"), "some bytes");
}

BOOST_AUTO_TEST_CASE(a_wide_name_is_utf16) {
    // "caf", e acute, a space and G clef (a surrogate pair) ".txt"
    const std::wstring wide_tail = {L'c', L'a', L'f', 0x00E9, L' ', 0xD834, 0xDD1E, L'.', L't', L'x', L't'};
    const std::string utf8_tail = "caf\xC3\xA9 \xF0\x9D\x84\x9E.txt";
    std::wstring wide_path;
    // The root is widened one char at a time, and the UTF-16 tail is appended after the separator.
    for (char c : root + "/") wide_path.push_back(static_cast<wchar_t>(c));
    wide_path += wide_tail;
    HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    BOOST_CHECK(WriteFile(file, "wide", 4, &written, nullptr));
    BOOST_CHECK_EQUAL(written, 4u);
    BOOST_CHECK(CloseHandle(file));
    // The file must exist under the UTF-8 tail, so CreateFileW turned the surrogate pair into one
    // four-byte sequence and did not encode its two halves one by one.
    BOOST_CHECK_EQUAL(contents(utf8_tail), "wide");
}

BOOST_AUTO_TEST_CASE(synchronous_reads_and_writes_follow_the_file_position) {
    HANDLE file = open("plain", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
    DWORD count = 0;
    BOOST_CHECK(WriteFile(file, "first,", 6, &count, nullptr));
    BOOST_CHECK(WriteFile(file, "second", 6, &count, nullptr));
    // Read through a separate stream while the handle is open: each write reached the file at
    // once, one after the other, from position 0 to 12.
    BOOST_CHECK_EQUAL(contents("plain"), "first,second");
    // An OVERLAPPED on a plain handle gives the position of that one call.
    OVERLAPPED where = at_offset(0);
    char buffer[16] = {};
    BOOST_CHECK(ReadFile(file, buffer, 5, &count, &where));
    BOOST_CHECK_EQUAL(std::string(buffer, count), "first");
    // InternalHigh holds the number of bytes moved, 5 here.
    BOOST_CHECK_EQUAL(where.InternalHigh, 5u);
    // The file position is at the end: a plain read there gives 0 bytes and TRUE.
    count = 99;
    // The plain read finds the position still at 12, not at 5, so the read at an explicit offset
    // did not move it.
    BOOST_CHECK(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    BOOST_CHECK_EQUAL(count, 0u);
    BOOST_CHECK(CloseHandle(file));
}

// The rows share one handle and run in order, each starting at the position the row before left.
// From "abcdef": begin+2 then truncate gives "ab"; current+3 gives 5, and SetEndOfFile pads with
// three zero bytes; end-1 gives 4 without changing the file; begin+0 then truncate leaves it
// empty.
BOOST_AUTO_TEST_CASE(the_end_of_a_file_follows_its_position) {
    HANDLE file = open("ends", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
    DWORD count = 0;
    BOOST_REQUIRE(WriteFile(file, "abcdef", 6, &count, nullptr));
    const struct {
        const char* name;
        LONGLONG distance;
        DWORD method;
        LONGLONG position;  // the new position
        bool end_there;     // then SetEndOfFile
        std::string contents;
    } rows[] = {
        {"from the start", 2, FILE_BEGIN, 2, true, "ab"},
        {"past the end, which grows the file", 3, FILE_CURRENT, 5, true, std::string("ab\0\0\0", 5)},
        {"back from the end", -1, FILE_END, 4, false, std::string("ab\0\0\0", 5)},
        {"to the start", 0, FILE_BEGIN, 0, true, ""},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            LARGE_INTEGER distance;
            distance.QuadPart = row.distance;
            LARGE_INTEGER position;
            // Preset to -1, so the check sees that the new position was written back.
            position.QuadPart = -1;
            BOOST_TEST(SetFilePointerEx(file, distance, &position, row.method));
            BOOST_TEST(position.QuadPart == row.position);
            if (row.end_there) BOOST_TEST(SetEndOfFile(file));
            BOOST_TEST(contents("ends") == row.contents);
        }
    }
    // A write goes on at the position.
    BOOST_CHECK(WriteFile(file, "xy", 2, &count, nullptr));
    // The write at position 0 of the empty file gives exactly "xy".
    BOOST_CHECK_EQUAL(contents("ends"), "xy");

    LARGE_INTEGER distance;
    distance.QuadPart = -1;
    // A move to before the start is refused, and so is a method past FILE_END. Both give
    // ERROR_INVALID_PARAMETER.
    BOOST_CHECK(!SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    distance.QuadPart = 0;
    BOOST_CHECK(!SetFilePointerEx(file, distance, nullptr, FILE_END + 1));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOST_CHECK(CloseHandle(file));

    HANDLE reading = open("ends", GENERIC_READ, OPEN_EXISTING);
    BOOST_REQUIRE(reading != INVALID_HANDLE_VALUE);
    // SetEndOfFile needs write access; the file keeps its two bytes.
    BOOST_CHECK(!SetEndOfFile(reading));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_ACCESS_DENIED);
    BOOST_CHECK_EQUAL(contents("ends"), "xy");
    BOOST_CHECK(CloseHandle(reading));
    // After the close the same value is refused as an unknown handle.
    BOOST_CHECK(!SetEndOfFile(reading));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // An event is not a file, so seeking on it gives ERROR_INVALID_HANDLE.
    BOOST_CHECK(!SetFilePointerEx(event, distance, nullptr, FILE_BEGIN));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

BOOST_AUTO_TEST_CASE(overlapped_requests_use_offsets_and_complete_through_the_port_at_once) {
    HANDLE file = open("overlapped", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED);
    BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
    // INVALID_HANDLE_VALUE with no port makes a new port; the next call ties the file to it with
    // key 42, which each packet must carry.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    BOOST_REQUIRE(CreateIoCompletionPort(file, port, 42, 0) == port);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    struct write_case {
        DWORD offset;
        const char* text;
    };
    // Writes land at their own offsets whatever their order: "ten" at 10..12, "zero" at 0..3 and
    // "-four-" at 4..9 give the 13 bytes "zero-four-ten".
    for (const write_case& w : {write_case{10, "ten"}, write_case{0, "zero"}, write_case{4, "-four-"}}) {
        OVERLAPPED request = at_offset(w.offset);
        request.hEvent = event;
        DWORD written = 0;
        BOOST_REQUIRE(WriteFile(file, w.text, static_cast<DWORD>(std::strlen(w.text)), &written, &request));
        BOOST_CHECK_EQUAL(written, std::strlen(w.text));
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* done = nullptr;
        // A timeout of 0 succeeds only if the packet is already queued, so the write completed
        // before WriteFile returned.
        BOOST_REQUIRE(GetQueuedCompletionStatus(port, &bytes, &key, &done, 0));
        BOOST_CHECK(done == &request && key == 42 && bytes == std::strlen(w.text));
        BOOST_CHECK_EQUAL(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        // The event is manual-reset, so without this reset the next round's check would pass on
        // the old signal.
        BOOST_REQUIRE(ResetEvent(event));
    }
    BOOST_CHECK_EQUAL(contents("overlapped"), std::string("zero-four-ten"));

    char buffer[8] = {};
    OVERLAPPED read_request = at_offset(4);
    // The byte count pointer is null; the count comes back through the port instead, and bytes
    // 4..9 are "-four-".
    BOOST_REQUIRE(ReadFile(file, buffer, 6, nullptr, &read_request));
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    BOOST_REQUIRE(GetQueuedCompletionStatus(port, &bytes, &key, &done, 0));
    BOOST_CHECK(done == &read_request && bytes == 6);
    BOOST_CHECK_EQUAL(std::string(buffer, 6), "-four-");

    // Past the end: FALSE with 38 at once, and no packet.
    OVERLAPPED past_end = at_offset(100);
    // Offset 100 lies past the 13-byte end.
    BOOST_CHECK(!ReadFile(file, buffer, sizeof buffer, nullptr, &past_end));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_HANDLE_EOF);
    BOOST_CHECK(!GetQueuedCompletionStatus(port, &bytes, &key, &done, 0));
    BOOST_CHECK_EQUAL(GetLastError(), WAIT_TIMEOUT);

    // Offsets beyond 4 GiB reach the file (a sparse one).
    OVERLAPPED far = at_offset(5, 1);
    BOOST_CHECK(WriteFile(file, "far", 3, nullptr, &far));
    BOOST_CHECK(GetQueuedCompletionStatus(port, &bytes, &key, &done, 0));
    struct stat status;
    BOOST_REQUIRE(::stat(path("overlapped").c_str(), &status) == 0);
    BOOST_CHECK_EQUAL(static_cast<unsigned long long>(status.st_size), (1ull << 32) + 8);

    // An overlapped handle needs an OVERLAPPED; cancelling finds nothing pending.
    BOOST_CHECK(!ReadFile(file, buffer, sizeof buffer, nullptr, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
    BOOST_CHECK(CancelIo(file));
    CloseHandle(event);
    CloseHandle(port);
    BOOST_CHECK(CloseHandle(file));
}

BOOST_AUTO_TEST_CASE(closed_and_foreign_handles_are_refused) {
    HANDLE file = open("closed", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    BOOST_REQUIRE(file != INVALID_HANDLE_VALUE);
    BOOST_REQUIRE(CloseHandle(file));
    HANDLE next = open("closed", GENERIC_READ, OPEN_EXISTING);
    // The new handle must get a value other than the closed one, so the checks below cannot reach
    // the file through it.
    BOOST_CHECK(next != file);  // handle values are not reused
    char buffer[4];
    DWORD count = 0;
    BOOST_CHECK(!ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    BOOST_CHECK(!WriteFile(file, buffer, sizeof buffer, &count, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    BOOST_CHECK(!CancelIo(file));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    // An event does no I/O.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // An event is a live handle but not a file, so reads and CancelIo on it fail with
    // ERROR_INVALID_HANDLE.
    BOOST_CHECK(!ReadFile(event, buffer, sizeof buffer, &count, nullptr));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    BOOST_CHECK(!CancelIo(event));
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    CloseHandle(next);
}

BOOST_AUTO_TEST_SUITE_END()
