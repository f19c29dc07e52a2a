/*
 * Keeps the per-thread last error that GetLastError, SetLastError and their Windows Sockets twins
 * share, translates errno values into Windows and Windows Sockets codes, and answers
 * FormatMessageA from a fixed table of system texts. Layer calls that fail set the error through
 * set_last_error_from_errno or set_winsock_error_from_errno, and callers read it back on the same
 * thread. FormatMessageA turns a code into text by a linear search of the table. Nothing here
 * locks, because the only mutable state is the thread-local value.
 */
#include "pal/errors.h"

#include <cerrno>
#include <cstring>

#include "errors/errno_mapping.h"

namespace {

// Read and written around most calls of the layer, through a TLS descriptor (the build's TLS
// dialect): nearly as fast as a fixed offset from the thread pointer while the library has its
// place in the static TLS block, and a module opened later that needs that block finds room.
thread_local DWORD last_error = 0;

// One row of the message table: a Windows error, a Windows Sockets error or an HRESULT held as an
// unsigned 32-bit value, with its text ending in CR LF.
struct message_entry {
    DWORD code;
    const char* text;
};

// The texts the system's error forms show, one per code the layer can report.
const message_entry message_table[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {11, "An attempt was made to load a program with an incorrect format.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {21, "The device is not ready.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {50, "The request is not supported.\r\n"},
    {64, "The specified network name is no longer available.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {170, "The requested resource is in use.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {203, "The system could not find the environment option that was entered.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {234, "More data is available.\r\n"},
    {258, "The wait operation timed out.\r\n"},
    {259, "No more data is available.\r\n"},
    {288, "Attempt to release mutex not owned by caller.\r\n"},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {735, "ERROR_ABANDONED_WAIT_0\r\n"},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request.\r\n"},
    {996, "Overlapped I/O event is not in a signaled state.\r\n"},
    {997, "Overlapped I/O operation is in progress.\r\n"},
    {998, "Invalid access to memory location.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1052, "The requested control is not valid for this service.\r\n"},
    {1056, "An instance of the service is already running.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1061, "The service cannot accept control messages at this time.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1063, "The service process could not connect to the service controller.\r\n"},
    {1073, "The specified service already exists.\r\n"},
    {1132, "The base address or the file offset specified does not have the proper alignment.\r\n"},
    {1155, "No application is associated with the specified file for this operation.\r\n"},
    {1223, "The operation was canceled by the user.\r\n"},
    {1225, "The remote computer refused the network connection.\r\n"},
    {1236, "The network connection was aborted by the local system.\r\n"},
    {1332, "No mapping between account names and security IDs was done.\r\n"},
    {1444, "Invalid thread identifier.\r\n"},
    {1450, "Insufficient system resources exist to complete the requested service.\r\n"},
    {1453, "Insufficient quota to complete the requested service.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
    {1814, "The specified resource name cannot be found in the image file.\r\n"},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall.\r\n"},
    {10009, "The file handle supplied is not valid.\r\n"},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions.\r\n"},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call.\r\n"},
    {10022, "An invalid argument was supplied.\r\n"},
    {10024, "Too many open sockets.\r\n"},
    {10035, "A non-blocking socket operation could not be completed immediately.\r\n"},
    {10036, "A blocking operation is currently executing.\r\n"},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress.\r\n"},
    {10038, "An operation was attempted on something that is not a socket.\r\n"},
    {10039, "A required address was omitted from an operation on a socket.\r\n"},
    {10040,
     "A message sent on a datagram socket was larger than the internal message buffer or some other network "
     "limit, or the buffer used to receive a datagram into was smaller than the datagram itself.\r\n"},
    {10041,
     "A protocol was specified in the socket function call that does not support the semantics of the socket "
     "type requested.\r\n"},
    {10042,
     "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt "
     "call.\r\n"},
    {10043,
     "The requested protocol has not been configured into the system, or no implementation for it "
     "exists.\r\n"},
    {10044, "The support for the specified socket type does not exist in this address family.\r\n"},
    {10045, "The attempted operation is not supported for the type of object referenced.\r\n"},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists.\r\n"},
    {10047, "An address incompatible with the requested protocol was used.\r\n"},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted.\r\n"},
    {10049, "The requested address is not valid in its context.\r\n"},
    {10050, "A socket operation encountered a dead network.\r\n"},
    {10051, "A socket operation was attempted to an unreachable network.\r\n"},
    {10052,
     "The connection has been broken due to keep-alive activity detecting a failure while the operation was "
     "in progress.\r\n"},
    {10053, "An established connection was aborted by the software in your host machine.\r\n"},
    {10054, "An existing connection was forcibly closed by the remote host.\r\n"},
    {10055,
     "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
     "because a queue was full.\r\n"},
    {10056, "A connect request was made on an already connected socket.\r\n"},
    {10057,
     "A request to send or receive data was disallowed because the socket is not connected and (when sending "
     "on a datagram socket using a sendto call) no address was supplied.\r\n"},
    {10058,
     "A request to send or receive data was disallowed because the socket had already been shut down in that "
     "direction with a previous shutdown call.\r\n"},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of "
     "time, or established connection failed because connected host has failed to respond.\r\n"},
    {10061, "No connection could be made because the target machine actively refused it.\r\n"},
    {10064, "A socket operation failed because the destination host was down.\r\n"},
    {10065, "A socket operation was attempted to an unreachable host.\r\n"},
    {10091,
     "WSAStartup cannot function at this time because the underlying system it uses to provide network "
     "services is currently unavailable.\r\n"},
    {10092, "The Windows Sockets version requested is not supported.\r\n"},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed.\r\n"},
    {11001, "No such host is known.\r\n"},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the local server did not "
     "receive a response from an authoritative server.\r\n"},
    {11003, "A non-recoverable error occurred during a database lookup.\r\n"},
    {11004, "The requested name is valid, but no data of the requested type was found.\r\n"},
    // HRESULTs of COM and OLE Automation.
    {0x80004001u, "Not implemented\r\n"},
    {0x80004002u, "No such interface supported\r\n"},
    {0x80004003u, "Invalid pointer\r\n"},
    {0x80004005u, "Unspecified error\r\n"},
    {0x8000FFFFu, "Catastrophic failure\r\n"},
    {0x80010106u, "Cannot change thread mode after it is set.\r\n"},
    {0x80010119u,
     "Security must be initialized before any interfaces are marshalled or unmarshalled. It cannot "
     "be changed once initialized.\r\n"},
    {0x80020001u, "Unknown interface.\r\n"},
    {0x80020003u, "Member not found.\r\n"},
    {0x80020004u, "Parameter not found.\r\n"},
    {0x80020005u, "Type mismatch.\r\n"},
    {0x80020006u, "Unknown name.\r\n"},
    {0x80020007u, "No named arguments.\r\n"},
    {0x80020008u, "Bad variable type.\r\n"},
    {0x80020009u, "Exception occurred.\r\n"},
    {0x8002000Au, "Out of present range.\r\n"},
    {0x8002000Bu, "Invalid index.\r\n"},
    {0x8002000Du, "Memory is locked.\r\n"},
    {0x8002000Eu, "Invalid number of parameters.\r\n"},
    {0x8002802Bu, "Element not found.\r\n"},
    {0x80040110u, "Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040111u, "ClassFactory cannot supply requested class\r\n"},
    {0x80040154u, "Class not registered\r\n"},
    {0x800401F0u, "CoInitialize has not been called.\r\n"},
    {0x800401F3u, "Invalid class string\r\n"},
    {0x800401FCu, "Object is not registered\r\n"},
    {0x80070005u, "Access is denied.\r\n"},
    {0x8007000Eu, "Not enough memory resources are available to complete this operation.\r\n"},
    {0x80070057u, "The parameter is incorrect.\r\n"},
};

}  // namespace

// Reads only the calling thread's value, so an error set on one thread never shows on another.
DWORD GetLastError() {
    return last_error;
}
// Every layer call that fails writes here; success leaves the old value unless the call sets one
// itself, as create_file sets ERROR_SUCCESS.
void SetLastError(DWORD code) {
    last_error = code;
}
// Shares its slot with GetLastError, so a socket error is visible through both, and the next call
// that sets either one replaces it.
int WSAGetLastError() {
    return static_cast<int>(last_error);
}
// Stored in the same DWORD slot and cast back by WSAGetLastError, so a code such as 10035 reads
// back unchanged.
void WSASetLastError(int code) {
    last_error = static_cast<DWORD>(code);
}

// Supports only FORMAT_MESSAGE_FROM_SYSTEM into a caller's buffer. The source, language and
// arguments are ignored, so inserts such as %1 in a text stay literal. Returns the text's length
// without the terminating NUL, or 0 with the last error set.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size, va_list*) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER asks for a buffer allocated here, which this code never does,
    // so it is refused like a missing system flag or a null buffer.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = pal::system_message_text(message_id);
    if (text == nullptr) {
        // A code with no row fails with ERROR_MR_MID_NOT_FOUND; 7, for example, has none.
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // The length comes from strlen, so the CR LF at the end counts toward it.
    std::size_t length = std::strlen(text);
    // size must leave room for the NUL. For code 5, "Access is denied.\r\n" is 19 characters, so a
    // size of 19 fails, while a size of 20 copies 20 bytes and returns 19.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The NUL is copied as well, so the buffer holds a C string.
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}

namespace pal {

// A linear scan in table order: the first row with the code wins.
const char* system_message_text(DWORD code) {
    for (const message_entry& entry : message_table)
        if (entry.code == code) return entry.text;
    // nullptr lets FormatMessageA tell a code without a row from a text.
    return nullptr;
}

// Several errno values share one Windows code, for example EACCES, EPERM and EROFS all become
// ERROR_ACCESS_DENIED, so the caller cannot tell which one it was.
DWORD win32_error_from_errno(int error_number) {
    switch (error_number) {
    // errno 0 means no failure, so set_last_error_from_errno(0) clears the last error to
    // ERROR_SUCCESS.
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    // Both the process's and the system's descriptor limits read as the same error.
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL:
    case ERANGE:
    // A value out of range or too large for its type is reported as a bad parameter.
    case EOVERFLOW: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    // A full disk and a spent quota read the same to the caller.
    case EDQUOT: return ERROR_DISK_FULL;
    // A name or path too long becomes code 206 in the table.
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    // A cancelled operation is reported as aborted, code 995 in the table.
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    // Short of processes, threads or the like for now. A request that is really pending never
    // comes here: the overlapped paths report 997 themselves.
    case EAGAIN: return ERROR_NO_SYSTEM_RESOURCES;
    // A lack of buffer space is likewise reported as short of system resources.
    case ENOBUFS: return ERROR_NO_SYSTEM_RESOURCES;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    // A reset connection shows on a handle as the network name being gone, code 64 in the table.
    case ECONNRESET: return ERROR_NETNAME_DELETED;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case ECONNABORTED: return ERROR_CONNECTION_ABORTED;
    case ENOSYS:
    // An unimplemented system call and an unsupported operation both say the request is not
    // supported.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    // EFAULT, a bad pointer passed to the kernel, becomes invalid access to memory, code 998.
    case EFAULT: return ERROR_NOACCESS;
    // Any errno not listed falls to ERROR_INVALID_FUNCTION, "Incorrect function." in the table, so
    // an unexpected failure still sets a nonzero code.
    default: return ERROR_INVALID_FUNCTION;
    }
}

// The socket-call counterpart: the same scheme, but the results are WSAE codes, and 0 stays 0.
int winsock_error_from_errno(int error_number) {
    switch (error_number) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // A bad descriptor passed as a socket is reported as not a socket, the same as ENOTSOCK.
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // A non-blocking call that would wait and a connect still under way both report
    // WSAEWOULDBLOCK.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    // A write on a connection the peer has closed, EPIPE, reads as a reset, the same as
    // ECONNRESET.
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    // Out of memory and out of socket buffers both give WSAENOBUFS.
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // Unlisted values give WSAEINVAL, so an unexpected failure still reports a nonzero code.
    default: return WSAEINVAL;
    }
}

// Writes only the calling thread's last error; errno itself is left as it was.
void set_last_error_from_errno(int error_number) {
    SetLastError(win32_error_from_errno(error_number));
}
void set_winsock_error_from_errno(int error_number) {
    // Goes through the Windows Sockets setter, which writes the same slot.
    WSASetLastError(winsock_error_from_errno(error_number));
}

}  // namespace pal
