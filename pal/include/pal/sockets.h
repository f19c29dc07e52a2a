// The Windows Sockets calls the system makes, on SOCKET handles from the handle table: start-up
// counting, socket creation and the blocking calls, overloaded on SOCKET beside the POSIX ones.
// Any thread may call them. Overlapped socket I/O goes through ReadFile/WriteFile (file_io.h).
// Like winsock2.h, it brings the socket types, address structures, byte-order and address
// conversions, protocol numbers and host database entries with it.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <type_traits>

#include "pal/types.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

// What WSAStartup reports (the 64-bit field order).
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
typedef WSADATA* LPWSADATA;

struct WSAPROTOCOL_INFOW;
typedef WSAPROTOCOL_INFOW* LPWSAPROTOCOL_INFOW;
typedef unsigned int GROUP;

#define WSA_FLAG_OVERLAPPED 0x01u

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

// Counts a start-up: versions 1.0 to 2.2 are granted as asked, later ones as 2.2. Returns 0, or
// the error (10092 for a version below 1.0, 10014 for null data) without counting.
int WSAStartup(WORD version_requested, LPWSADATA data);
// Takes back one start-up. SOCKET_ERROR with 10093 when none is left. While no start-up is
// counted, every socket call below fails with 10093.
int WSACleanup();

// Creates a socket (the descriptor is kept non-blocking; calls below block as Windows does).
// Every socket is overlapped; the flags are accepted. Protocol information must be null
// (10022 otherwise). INVALID_SOCKET on failure.
SOCKET WSASocketW(int address_family, int type, int protocol, LPWSAPROTOCOL_INFOW protocol_info, GROUP group,
                  DWORD flags);

// The calls below return SOCKET_ERROR (INVALID_SOCKET for accept) with the Winsock error on
// failure: 10093 without start-up, 10038 for a handle that is not an open socket, otherwise the
// error mapped from the system call (10048 for an address in use, 10061 for a refused connect,
// 10054 for a reset connection).

// A TCP socket gets SO_REUSEADDR first, so a port can be listened on again at once after its
// listener closed; an active listener still keeps the port (10048). UDP sockets do not.
int bind(SOCKET s, const sockaddr* address, int address_length);
// 10022 for a socket that is not bound (Linux would bind it to a port of its choice).
int listen(SOCKET s, int backlog);
// Blocks until connected or refused. 10049 for the wildcard address (0.0.0.0 or ::).
int connect(SOCKET s, const sockaddr* address, int address_length);
// Blocks until a connection arrives; the new socket is a handle of its own.
SOCKET accept(SOCKET s, sockaddr* address, int* address_length);
// Closes the socket as CloseHandle does: its pending requests complete with 995.
int closesocket(SOCKET s);
// SD_RECEIVE, SD_SEND or SD_BOTH; 10057 for a socket that is not connected (a listener too).
int shutdown(SOCKET s, int how);
// Option values are ints (shorter values are widened); SO_ERROR reads as a Winsock error.
// SO_LINGER is set only off or to {1, 0}, so that closesocket resets the connection; SO_RCVTIMEO,
// SO_SNDTIMEO, a lingering close and reading SO_LINGER are not offered (10042).
int setsockopt(SOCKET s, int level, int option, const char* value, int value_length);
int getsockopt(SOCKET s, int level, int option, char* value, int* value_length);
int getsockname(SOCKET s, sockaddr* address, int* address_length);
int getpeername(SOCKET s, sockaddr* address, int* address_length);
// Blocking; flags 0, MSG_OOB, MSG_PEEK, MSG_DONTROUTE (others give 10045). A TCP send returns
// once every byte is handed to the system. recv returns 0 once the peer has closed; a datagram
// longer than the buffer fills it and gives 10040. No call raises SIGPIPE. On a TCP socket that
// never connected they give 10057 (an overlapped WriteFile too).
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int to_length);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* from_length);
// FIONBIO only (10022 for any other command): a non-zero *argument makes recv and recvfrom
// give 10035 instead of waiting when nothing is there; 0 makes them wait again. Overlapped
// requests are not affected.
int ioctlsocket(SOCKET s, long command, ULONG* argument);

struct OVERLAPPED;

// One buffer of a Winsock transfer.
struct WSABUF {
    ULONG len;
    CHAR* buf;
};
typedef WSABUF* LPWSABUF;
typedef void (*LPWSAOVERLAPPED_COMPLETION_ROUTINE)(DWORD error, DWORD transferred, OVERLAPPED* overlapped, DWORD flags);

// What WSAIoctl's SIO_TCP_INFO reports of a TCP connection: the layout of its version 0.
#define SIO_TCP_INFO 0xD8000027u
enum TCPSTATE {
    TCPSTATE_CLOSED,
    TCPSTATE_LISTEN,
    TCPSTATE_SYN_SENT,
    TCPSTATE_SYN_RCVD,
    TCPSTATE_ESTABLISHED,
    TCPSTATE_FIN_WAIT_1,
    TCPSTATE_FIN_WAIT_2,
    TCPSTATE_CLOSE_WAIT,
    TCPSTATE_CLOSING,
    TCPSTATE_LAST_ACK,
    TCPSTATE_TIME_WAIT,
    TCPSTATE_MAX
};
struct TCP_INFO_v0 {
    TCPSTATE State;
    ULONG Mss;
    ULONG64 ConnectionTimeMs;
    BOOLEAN TimestampsEnabled;
    ULONG RttUs;
    ULONG MinRttUs;
    ULONG BytesInFlight;
    ULONG Cwnd;
    ULONG SndWnd;
    ULONG RcvWnd;
    ULONG RcvBuf;
    ULONG64 BytesOut;
    ULONG64 BytesIn;
    ULONG BytesReordered;
    ULONG BytesRetrans;
    ULONG FastRetrans;
    ULONG DupAcksIn;
    ULONG TimeoutEpisodes;
    UCHAR SynRetrans;
};

// WSAIoctl: SIO_TCP_INFO alone (10022 for another code), at once (an OVERLAPPED or a completion
// routine gives 10045), its input the DWORD version 0 (10022 for another), its output a
// TCP_INFO_v0 (10014 for less room, or a null input, output or count). Of it only BytesInFlight
// and BytesOut are filled, the rest 0: the data bytes the connection has sent and the peer not
// yet acknowledged, and those it has sent, so that BytesOut - BytesInFlight is what the peer
// acknowledged; bytes waiting unsent in the send buffer count in neither, whatever writes are
// pending. *bytes_returned is the output's size. 10022 for a datagram socket, 10057 for a stream
// socket that never connected.
int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD bytes_returned,
             OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion_routine);

// WSARecvFrom (overlapped only, one buffer, no completion routine, flags 0): reads one datagram
// as an overlapped ReadFile does, and when it completes writes the sender's address to `from`
// and its length to *from_length, which holds the room there on the call (both, with the
// buffer, must stay valid until then; a stream socket leaves them alone). 0 when it completed
// at once, SOCKET_ERROR with 997 when it completes later, or with 10040 at once for a datagram
// longer than the buffer (the buffer filled); its packet comes either way, with 234 for the long
// datagram, unless the handle skips the port on success. Immediate failures queue nothing:
// 10014 for a null buffer, address or length, or room below 16 bytes; 10045 for other flags or
// a completion routine; 87 without an OVERLAPPED.
int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD buffer_count, LPDWORD received, LPDWORD flags, sockaddr* from,
                int* from_length, OVERLAPPED* overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion_routine);

// AcceptEx (overlapped only): takes the next connection of the listening socket into
// accept_socket, an open TCP socket that is neither listening nor connected; the connection
// then goes on under that SOCKET value. No data is received (a receive length other than 0
// gives 10045). The local address is written at output_buffer and the remote one at
// output_buffer + local_address_length (each area needs 16 bytes more than the address, else
// 10014). TRUE when it completed at once, FALSE with 997 when it completes later; either way
// one packet reaches the listener's port. Closing the listener or CancelIo completes a pending
// accept with 995; an accept socket closed meanwhile gives 10038. A listener that cannot take
// a connection (no descriptors left) completes the accept with the error and keeps the
// connection queued. Immediate failures queue nothing: 10022 for a socket that is not
// listening or an accept socket that cannot take a connection, 87 without an OVERLAPPED.
BOOL AcceptEx(SOCKET listen_socket, SOCKET accept_socket, LPVOID output_buffer, DWORD receive_data_length,
              DWORD local_address_length, DWORD remote_address_length, LPDWORD bytes_received, OVERLAPPED* overlapped);

// Points into the buffer of a completed AcceptEx called with the same lengths: the local and
// the remote address with their lengths (0 for an area AcceptEx did not fill).
void GetAcceptExSockaddrs(LPVOID output_buffer, DWORD receive_data_length, DWORD local_address_length,
                          DWORD remote_address_length, sockaddr** local_address, int* local_address_length_out,
                          sockaddr** remote_address, int* remote_address_length_out);

// Lengths of any integer type (sizeof, size()) select the Winsock calls above for a SOCKET, as
// they do on Windows, instead of being ambiguous with the POSIX calls; a SOCKET with a buffer
// that is no char pointer does not compile, rather than reaching the POSIX call.
namespace pal {
template <class Socket>
using if_socket = typename std::enable_if<std::is_same<Socket, SOCKET>::value, int>::type;
}  // namespace pal

template <class Socket, class Length, pal::if_socket<Socket> = 0>
inline int send(Socket s, const char* data, Length length, int flags) {
    return send(s, data, static_cast<int>(length), flags);
}
template <class Socket, class Length, pal::if_socket<Socket> = 0>
inline int recv(Socket s, char* buffer, Length length, int flags) {
    return recv(s, buffer, static_cast<int>(length), flags);
}
template <class Socket, class Length, class AddressLength, pal::if_socket<Socket> = 0>
inline int sendto(Socket s, const char* data, Length length, int flags, const sockaddr* to, AddressLength to_length) {
    return sendto(s, data, static_cast<int>(length), flags, to, static_cast<int>(to_length));
}
template <class Socket, class Length, pal::if_socket<Socket> = 0>
inline int recvfrom(Socket s, char* buffer, Length length, int flags, sockaddr* from, int* from_length) {
    return recvfrom(s, buffer, static_cast<int>(length), flags, from, from_length);
}
template <class Socket, class Buffer, class Length, pal::if_socket<Socket> = 0,
          typename std::enable_if<!std::is_convertible<Buffer, const char*>::value, int>::type = 0>
int send(Socket, Buffer, Length, int) = delete;
template <class Socket, class Buffer, class Length, pal::if_socket<Socket> = 0,
          typename std::enable_if<!std::is_convertible<Buffer, char*>::value, int>::type = 0>
int recv(Socket, Buffer, Length, int) = delete;
