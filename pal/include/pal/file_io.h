// Files and overlapped reads and writes: CreateFileW/A, ReadFile, WriteFile and CancelIo on
// files and sockets. Any thread may call them; an overlapped request completes exactly once,
// through the completion port its handle is bound to (iocp.h) and its OVERLAPPED's event.
#pragma once

#include "pal/handles.h"
#include "pal/types.h"

// One overlapped request. While the request is pending, Internal holds ERROR_IO_PENDING; once
// it has completed, Internal holds its Windows error number (0 for success, not an NTSTATUS)
// and InternalHigh its byte count. Offset and OffsetHigh give the file position of a file
// request; hEvent, when not null, is set when the request completes.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u

// Opens or creates a regular file (or a character device such as /dev/null) with GENERIC_READ
// and/or GENERIC_WRITE. Share modes, security attributes, the template and attribute flags
// other than FILE_FLAG_OVERLAPPED are accepted and ignored. CREATE_ALWAYS and OPEN_ALWAYS set
// the last error 183 when the file existed, else 0. Directories give 5, pipes and sockets 50,
// a missing file 2, a missing folder on its path 3, an existing one with CREATE_NEW 80, an
// unknown disposition 87.
// INVALID_HANDLE_VALUE on failure. The wide name holds UTF-16 code units.
HANDLE CreateFileW(LPCWSTR name, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
// The same with a UTF-8 name.
HANDLE CreateFileA(LPCSTR name, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);

namespace pal {

// What the layer adds to CreateFileA: a file this call creates has `mode` (read and write bits)
// from the moment it exists, whatever the umask, as a Windows file has the access its security
// descriptor gives from its creation on; an existing file keeps its mode. For files that other
// accounts must never read, not even for a moment.
HANDLE create_file_with_mode(LPCSTR name, DWORD desired_access, DWORD creation_disposition, DWORD flags_and_attributes,
                             unsigned mode);

}  // namespace pal

// Reads up to `size` bytes.
// - Socket (always overlapped; `overlapped` required, else 87): TRUE when the read completed at
//   once, FALSE with 997 when it completes later; either way exactly one packet reaches the
//   bound port. A TCP read gives at least one byte, or 0 once the peer has closed; a UDP read
//   takes one datagram, and a longer one fills the buffer and completes with 234 (an immediate
//   234 returns FALSE and still queues the packet). Any other immediate failure returns FALSE
//   with its error and queues nothing; a reset connection gives 64, and a request that would
//   have to wait gives 1450 (8 without memory) when the layer's I/O thread cannot be started or
//   cannot watch the socket (a later request tries again).
// - File opened with FILE_FLAG_OVERLAPPED: reads at the OVERLAPPED's offset at once; TRUE and
//   one packet, or FALSE with the error (38 at the end of the file) and no packet.
// - Other file: reads at the OVERLAPPED's offset when one is given, else at the file position;
//   TRUE with 0 bytes at the end of the file (FALSE with 38 when an OVERLAPPED was given).
// - A file handle without read access (write access for WriteFile) gives 5.
// `transferred`, when not null, gets the byte count of an immediate completion (0 otherwise).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD transferred, LPOVERLAPPED overlapped);

// Writes `size` bytes, as ReadFile reads. A TCP write completes once every byte is written
// (what cannot be sent at once is sent in the background); a UDP write sends one datagram.
// A write to a connection the peer has closed or reset fails with 64; it never raises SIGPIPE.
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD transferred, LPOVERLAPPED overlapped);

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Moves a file's position (from its start, the position, or its end, by `method`) and gives the
// new position when `new_position` is not null. FALSE with 87 for another method or a position
// before the start, 6 for a handle that is no file.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position, DWORD method);
// Ends the file at its position: what lies beyond goes, and a file shorter than that grows. FALSE
// with 5 for a handle without write access, 6 for a handle that is no file.
BOOL SetEndOfFile(HANDLE file);

// Completes every pending request of the handle, from any thread, with 995 (one packet each).
// TRUE also when nothing was pending; FALSE with 6 for a handle that does no I/O.
BOOL CancelIo(HANDLE file);
