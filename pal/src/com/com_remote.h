// COM between processes of one machine: a class object entered for the local (or remote) server
// context is published on a Unix socket of the object folder, and a client of another process
// reaches it there, starting the registered server program when none runs. The class table of
// com.cpp calls these; the rest of the layer does not.
//
// The socket, "com-{CLSID}" in the object folder, has the folder's group and mode 0660, as the
// named objects have, and both sides check the other's credentials (SO_PEERCRED): only the
// server's own user and the accounts of the socket's group are served, and a client talks only to
// a server of its own user or of the account the folder belongs to. A client refused either way
// says so in one line on the standard error stream, with the folder. Calls go over it as
// automation calls (DISPID and
// VARIANT arguments, in frames of at most max_frame bytes); on the server one I/O thread reads
// them and posts each to the thread that entered the class object, whose message loop runs them
// one at a time. The objects a client holds are released there when the client goes. A call
// whose peer has gone gives RPC_E_DISCONNECTED; no wait is without a bound.
//
// What the server holds for its clients is bounded (server_limits): a request frame longer than
// the largest, a frame that would take the connections past what they may hold together, and a
// frame (a request being read or a reply being written) that is not whole within the time limit
// each end their connection. Each such refusal is reported on the error stream: the first of a
// kind at once, later ones of that kind as a count at most once a second.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "pal/com.h"

namespace pal {
namespace com_remote {

// The largest frame either side accepts; a longer one ends that connection, and a client does not
// send one (its call fails with RPC_E_INVALID_DATAPACKET and the connection stays usable). The
// largest real calls (ListGroups or GetGroupNames of a ticker of 1,000 groups, GetNextElement,
// a group document) take well under 256 KiB; this leaves room for many times that.
constexpr std::size_t max_frame = 4u * 1024u * 1024u;

struct server_limits {
    // The longest request frame the server reads (the bytes after the length).
    std::size_t frame_bytes = max_frame;
    // What all connections of the process may hold together: each counts the frame it is reading
    // (its announced length, from the moment its length is read), then its request until the
    // reply is made, then the reply until it is written. A reply is counted, never refused.
    std::size_t held_bytes = 8 * max_frame;
    // How long a frame may take, from its first byte read to its last (or a reply from its first
    // byte written to its last).
    std::chrono::milliseconds frame_time{10000};
};

// The limits of this process's server; a change holds for the frames that start after it.
// Any thread.
void set_server_limits(const server_limits& limits);
server_limits get_server_limits();
// What the connections hold together now (for tests).
std::size_t server_held_bytes();

// The socket's path for a class.
std::string socket_path(REFCLSID clsid);

// Publishes the class object entered under `cookie` for other processes; their calls are posted
// to the thread `apartment` (which must have a message queue). S_OK, or the HRESULT of the
// failure to make the socket.
HRESULT publish(REFCLSID clsid, DWORD cookie, DWORD apartment);
// Withdraws what publish made under `cookie`: the socket goes (unless another server has
// published the class since); connections already made go on. Nothing when none.
void withdraw(DWORD cookie);

// A class object of a server in another process (its IClassFactory), reached through the socket,
// the server started from LocalServer32 when none answers. REGDB_E_CLASSNOTREG when no server
// runs and none is registered, CO_E_SERVER_EXEC_FAILURE when the program cannot start or does
// not publish the class in time, E_ACCESSDENIED when the socket's peer is another account.
HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** object);

// Whether a client of these credentials (its user, its group and its further groups) may be
// served by a server of `own_uid` whose socket has `socket_group`: the same user, or an account
// of that group.
bool client_allowed(uid_t peer_uid, gid_t peer_gid, const std::vector<gid_t>& peer_groups, uid_t own_uid,
                    gid_t socket_group);

// Whether a client of `own_uid` may talk to a server of `server_uid` in an object folder of
// `folder_owner`: its own server, or the folder's account's, whose objects the accounts of the
// folder's group share. Any other account of the group could have put its socket there.
bool server_trusted(uid_t server_uid, uid_t own_uid, uid_t folder_owner);

}  // namespace com_remote
}  // namespace pal
