// The server side of COM between processes: the published sockets, the I/O thread that accepts
// and reads clients, and the calls it posts to the apartment threads.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/annotated_mutex.h"
#include "com/com_remote.h"
#include "com/com_remote_wire.h"
#include "errors/errno_mapping.h"
#include "named/foreign_entry.h"
#include "named/object_folder.h"
#include "pal/com_server_socket.h"
#include "pal/errors.h"
#include "pal/messages.h"
#include "base/refusal_log.h"
#include "thread/thread_calls.h"

namespace pal {
namespace com_remote {

namespace {

// Objects the clients of an apartment hold, by connection and object number. Only the
// apartment's own thread touches its table (every call runs there).
struct client_objects {
    std::uint32_t next = 1;
    std::map<std::uint32_t, IUnknown*> objects;
};
thread_local std::map<std::uint64_t, client_objects>* apartment_clients = nullptr;

std::map<std::uint64_t, client_objects>& clients_here() {
    // Made on first use and kept: a thread that ends with clients leaves their objects alone.
    if (apartment_clients == nullptr) apartment_clients = new std::map<std::uint64_t, client_objects>;
    return *apartment_clients;
}

struct listener {
    DWORD cookie;
    CLSID clsid;
    int descriptor;
    DWORD apartment;
    gid_t group;  // the socket's, whose accounts are served
    bool withdrawn;
};

typedef std::chrono::steady_clock clock;

struct connection {
    std::uint64_t id;
    int descriptor;
    DWORD apartment;
    // The frame being read, its length first; never more than that one frame.
    std::string in;
    std::uint32_t announced = 0;  // its length, once `in` holds the four bytes of it
    std::string out;              // the reply being written
    std::size_t out_at = 0;
    bool busy = false;  // a request is with the apartment
    // Input came while the request was with the apartment (a request sent after a release, or
    // a client that does not wait): the socket is not polled for input until the call answers,
    // and its answer wakes the I/O thread.
    bool input_early = false;
    bool awaited = false;  // and the I/O thread has said it waits for the answer
    // What the connection counts against the shared bound: the frame being read (as announced),
    // the request with the apartment, or the reply being written.
    std::size_t held = 0;
    // When the frame being read, or the reply being written, must be whole.
    clock::time_point deadline = clock::time_point::max();
};

// What the apartment made of a connection's request: what is left of the reply to write (from
// `at`; nothing when the apartment sent it whole, or for a release), or `close` for a request
// that did not read or a reply the socket refused. `released`: the apartment has already taken
// the request's count off what the connections hold.
struct completion {
    std::uint64_t connection;
    std::string bytes;
    std::size_t at;
    bool close;
    bool released;
};

class server_io {
public:
    static server_io& instance() {
        static server_io* io = new server_io;  // its thread outlives every static destructor
        return *io;
    }

    HRESULT add(REFCLSID clsid, DWORD cookie, DWORD apartment, int descriptor, gid_t group) {
        pal::lock_guard guard(lock_);
        if (!started_) {
            wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wake_ < 0) return HRESULT_FROM_WIN32(win32_error_from_errno(errno));
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        listeners_.push_back(listener{cookie, clsid, descriptor, apartment, group, false});
        signal();
        return S_OK;
    }

    void remove(DWORD cookie) {
        pal::lock_guard guard(lock_);
        for (listener& entry : listeners_)
            if (entry.cookie == cookie) entry.withdrawn = true;
        signal();
    }

    // The answer to a connection's request. A call whose reply the apartment sent whole (or a
    // release) lets go of the request's count (`held`) at once and wakes the I/O thread only when
    // that waits for it: otherwise the client's next request wakes it, and it takes the answer
    // first. Every other answer wakes it.
    void complete(std::uint64_t id, std::string bytes, std::size_t at, bool close, std::size_t held) {
        const bool done = !close && at == bytes.size();
        pal::lock_guard guard(lock_);
        if (done) held_ -= held;
        const bool awaited = waiting_.erase(id) != 0;
        completions_.push_back(completion{id, std::move(bytes), at, close, done});
        if (awaited || !done) signal();
    }

    void set_limits(const server_limits& limits) {
        pal::lock_guard guard(lock_);
        limits_ = limits;
        signal();
    }

    server_limits limits() {
        pal::lock_guard guard(lock_);
        return limits_;
    }

    std::size_t held() {
        pal::lock_guard guard(lock_);
        return held_;
    }

private:
    void signal() {
        const std::uint64_t one = 1;
        if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    }

    void run();
    void accept_from(const listener& entry);
    bool read_from(connection& client, const server_limits& limits);
    bool admit(connection& client, const server_limits& limits);
    bool write_to(connection& client);
    void take_frame(connection& client, const server_limits& limits);
    void start_reply(connection& client, std::string bytes, std::size_t at, const server_limits& limits);
    void end(std::size_t index);
    bool reserve(connection& client, std::uint32_t length, const server_limits& limits);
    void hold(connection& client, std::size_t bytes);
    void release(std::size_t bytes);
    // An answer taken: no longer waited for (when it came before the wait was noted).
    void forget_waiting(std::uint64_t id) {
        pal::lock_guard guard(lock_);
        waiting_.erase(id);
    }
    void complete_on_io(completion& reply, const server_limits& limits);
    clock::time_point end_stalled(const server_limits& limits);

    pal::mutex lock_;
    bool started_ GUARDED_BY(lock_) = false;
    server_limits limits_ GUARDED_BY(lock_);
    // What the connections hold together; written by the I/O thread, read by tests.
    std::size_t held_ GUARDED_BY(lock_) = 0;
    // Set under the lock before the I/O thread starts and never again, so that thread reads it
    // without the lock.
    int wake_ = -1;
    std::vector<listener> listeners_ GUARDED_BY(lock_);
    std::vector<completion> completions_ GUARDED_BY(lock_);
    // Connections whose request is with the apartment and whose answer the I/O thread waits
    // for (their input came early, or they ended meanwhile): that answer wakes it.
    std::set<std::uint64_t> waiting_ GUARDED_BY(lock_);
    // The I/O thread's own.
    std::vector<connection> connections_;
    // The CLSID each connection's listener served, for the creation requests. A member, not a
    // static: the thread outlives static destructors.
    std::map<std::uint64_t, CLSID> connection_classes_;
    // Connections that ended while their request was with the apartment: what they still hold
    // (the request is counted until its call has run, or has been dropped with its thread) and
    // their descriptor, shut down but kept open until then, since the apartment may still send
    // the reply on it.
    struct ended_busy {
        std::size_t held;
        int descriptor;
    };
    std::map<std::uint64_t, ended_busy> ended_holding_;
    std::uint64_t next_connection_ = 1;
    bool resting_ = false;  // accepting waits a moment: descriptors ran out
    refusal_log refusals_;
};

// ---- On the apartment thread ----

// Registers an object a client is given (taking over the reference) under a new number.
std::uint32_t keep(client_objects& table, IUnknown* object) {
    const std::uint32_t number = table.next++;
    table.objects[number] = object;
    return number;
}

IUnknown* object_of(client_objects& table, std::uint32_t number) {
    auto found = table.objects.find(number);
    return found == table.objects.end() ? nullptr : found->second;
}

void forget(std::uint64_t id) {
    auto& clients = clients_here();
    auto found = clients.find(id);
    if (found == clients.end()) return;
    std::map<std::uint32_t, IUnknown*> objects;
    objects.swap(found->second.objects);
    clients.erase(found);
    // Released after the table is left: a release may run more COM.
    for (auto& entry : objects) entry.second->Release();
}

// The IDispatch of an object the client holds, with a reference for the caller.
HRESULT dispatch_of(client_objects& table, std::uint32_t number, IDispatch*& dispatch) {
    IUnknown* object = object_of(table, number);
    if (object == nullptr) return RPC_E_DISCONNECTED;
    return object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
}

void reply_hresult(wire_writer& reply, HRESULT result) {
    reply.u32(static_cast<std::uint32_t>(result));
}

// Runs one request of a client; false when its bytes do not read.
bool serve(std::uint64_t id, REFCLSID clsid, std::string& request, wire_writer& reply) {
    client_objects& table = clients_here()[id];
    wire_reader reader(request.data(), request.size());
    std::uint8_t kind;
    if (!reader.u8(kind)) return false;
    switch (kind) {
    case create_request: {
        IID iid;
        if (!reader.guid(iid) || !reader.at_end()) return false;
        IUnknown* made = nullptr;
        const HRESULT result =
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&made));
        reply_hresult(reply, result);
        reply.u32(SUCCEEDED(result) && made != nullptr ? keep(table, made) : 0u);
        return true;
    }
    case query_request: {
        std::uint32_t number;
        IID iid;
        if (!reader.u32(number) || !reader.guid(iid) || !reader.at_end()) return false;
        IUnknown* object = object_of(table, number);
        IUnknown* asked = nullptr;
        const HRESULT result =
            object == nullptr ? RPC_E_DISCONNECTED : object->QueryInterface(iid, reinterpret_cast<void**>(&asked));
        reply_hresult(reply, result);
        reply.u32(SUCCEEDED(result) && asked != nullptr ? keep(table, asked) : 0u);
        return true;
    }
    case release_request: {
        std::uint32_t number;
        if (!reader.u32(number) || !reader.at_end()) return false;
        auto found = table.objects.find(number);
        if (found != table.objects.end()) {
            IUnknown* object = found->second;
            table.objects.erase(found);
            object->Release();
        }
        return true;
    }
    case invoke_request: {
        std::uint32_t number, dispid, count;
        std::uint16_t flags;
        if (!reader.u32(number) || !reader.u32(dispid) || !reader.u16(flags) || !reader.u32(count)) return false;
        if (count > reader.left() / 2) return false;
        // An interface argument is an object this client was given.
        object_in objects = [&table](std::uint32_t held, VARTYPE type, IUnknown*& object) -> HRESULT {
            IUnknown* found = object_of(table, held);
            if (found == nullptr) return E_INVALIDARG;
            return found->QueryInterface(type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                         reinterpret_cast<void**>(&object));
        };
        // rgvarg holds the arguments last one first.
        std::vector<VARIANT> arguments(count);
        for (VARIANT& argument : arguments) VariantInit(&argument);
        bool read = true;
        for (std::uint32_t i = 0; i < count && read; ++i) read = reader.variant(arguments[count - 1 - i], objects);
        read = read && reader.at_end();
        // The arguments hold what the call needs; the frame goes before the call runs.
        std::string().swap(request);
        if (read) {
            IDispatch* dispatch = nullptr;
            HRESULT result = dispatch_of(table, number, dispatch);
            VARIANT value;
            VariantInit(&value);
            UINT argument_error = 0;
            if (SUCCEEDED(result)) {
                DISPPARAMS params = {arguments.data(), nullptr, count, 0};
                result = dispatch->Invoke(static_cast<DISPID>(dispid), IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                          &value, nullptr, &argument_error);
                dispatch->Release();
            }
            // An interface result is kept for the client, which gets its number.
            object_out given = [&table](IUnknown* out, std::uint32_t& kept) -> HRESULT {
                out->AddRef();
                kept = keep(table, out);
                return S_OK;
            };
            // The result is written in place; one that cannot go leaves the call failed and empty.
            reply_hresult(reply, result);
            reply.u32(argument_error);
            const HRESULT written = reply.variant(value, given);
            VariantClear(&value);
            if (FAILED(written)) {
                reply = wire_writer();
                reply_hresult(reply, written);
                reply.u32(argument_error);
                reply.u16(VT_EMPTY);
            }
        }
        for (VARIANT& argument : arguments) VariantClear(&argument);
        return read;
    }
    case names_request: {
        std::uint32_t number, count;
        if (!reader.u32(number) || !reader.u32(count) || count > reader.left() / 4) return false;
        std::vector<BSTR> names(count, nullptr);
        bool read = true;
        for (BSTR& name : names)
            if (read) read = reader.text(name);
        read = read && reader.at_end();
        if (read) {
            IDispatch* dispatch = nullptr;
            HRESULT result = dispatch_of(table, number, dispatch);
            std::vector<DISPID> ids(count, DISPID_UNKNOWN);
            if (SUCCEEDED(result)) {
                result = dispatch->GetIDsOfNames(IID_NULL, names.data(), count, LOCALE_USER_DEFAULT, ids.data());
                dispatch->Release();
            }
            reply_hresult(reply, result);
            reply.u32(count);
            for (DISPID dispid : ids) reply.u32(static_cast<std::uint32_t>(dispid));
        }
        for (BSTR name : names) SysFreeString(name);
        return read;
    }
    default: return false;
    }
}

// Sends what it can of a reply at once, without waiting; the bytes sent, or -1 when the peer
// has gone.
ssize_t send_now(int descriptor, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t sent = ::send(descriptor, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return -1;
        }
        at += static_cast<std::size_t>(sent);
    }
    return static_cast<ssize_t>(at);
}

// A request on its way to the apartment. Its call answers on the I/O thread's behalf; a call
// dropped with its thread unrun still tells the I/O thread, which then ends the connection.
// The apartment sends the reply itself, so the client has it without waiting for the I/O thread
// to wake; the I/O thread writes only what the socket did not take at once. The descriptor stays
// open while the request is with the apartment (the I/O thread closes it only once told).
class posted_request {
public:
    posted_request(std::uint64_t id, int descriptor, CLSID clsid, std::string request, std::size_t held,
                   std::size_t largest_reply)
        : id_(id),
          descriptor_(descriptor),
          clsid_(clsid),
          request_(std::move(request)),
          held_(held),
          largest_reply_(largest_reply) {}
    ~posted_request() {
        if (!answered_) server_io::instance().complete(id_, std::string(), 0, true, held_);
    }
    // For a request that never reached the apartment: nothing is to come back.
    void drop() { answered_ = true; }
    posted_request(const posted_request&) = delete;
    posted_request& operator=(const posted_request&) = delete;

    void run() {
        // The reply is written into the thread's spare buffer, given back once sent; a call run
        // inside another's (an object that runs the loop) finds none and makes its own.
        static thread_local std::string spare;
        wire_writer reply;
        reply.bytes.swap(spare);
        reply.clear();
        bool read = false;
        const bool release = request_[0] == release_request;
        try {
            read = serve(id_, clsid_, request_, reply);
        } catch (...) {
            // The object let an exception out: the call fails, the loop goes on.
            reply = wire_writer();
            reply_hresult(reply, RPC_E_SERVERFAULT);
            read = true;
        }
        std::string().swap(request_);
        // A result no frame may carry: the call ran, but its result is not sent.
        if (reply.bytes.size() - 4 > largest_reply_) {
            reply = wire_writer();
            reply_hresult(reply, E_OUTOFMEMORY);
        }
        answered_ = true;
        server_io& io = server_io::instance();
        // A release is not answered, but its end still frees the client's next request.
        if (!read || release) return io.complete(id_, std::string(), 0, !read, held_);
        std::string& bytes = reply.frame();
        const ssize_t sent = send_now(descriptor_, bytes);
        if (sent < 0) return io.complete(id_, std::string(), 0, true, held_);
        if (static_cast<std::size_t>(sent) < bytes.size())
            return io.complete(id_, std::move(bytes), static_cast<std::size_t>(sent), false, held_);
        if (bytes.capacity() <= 64 * 1024) spare.swap(bytes);
        io.complete(id_, std::string(), 0, false, held_);
    }

private:
    std::uint64_t id_;
    int descriptor_;
    CLSID clsid_;
    std::string request_;
    std::size_t held_;  // what the connection counts for the request
    std::size_t largest_reply_;
    bool answered_ = false;
};

// ---- On the I/O thread ----

void server_io::run() {
    std::vector<pollfd> watched;
    std::vector<listener> listening;
    // Swapped with the list the apartments fill, so neither grows anew each round.
    std::vector<completion> done;
    for (;;) {
        std::vector<int> closing;
        server_limits limits;
        {
            pal::lock_guard guard(lock_);
            done.swap(completions_);
            for (auto entry = listeners_.begin(); entry != listeners_.end();)
                if (entry->withdrawn) {
                    closing.push_back(entry->descriptor);
                    entry = listeners_.erase(entry);
                } else {
                    ++entry;
                }
            listening = listeners_;
            limits = limits_;
        }
        for (int descriptor : closing) ::close(descriptor);
        for (completion& reply : done) complete_on_io(reply, limits);
        done.clear();
        // Connections whose input came before their answer: that answer is to wake this thread
        // (or, come meanwhile, wakes it at once).
        if (std::any_of(connections_.begin(), connections_.end(),
                        [](const connection& client) { return client.busy && client.input_early; })) {
            pal::lock_guard guard(lock_);
            for (connection& client : connections_)
                if (client.busy && client.input_early) {
                    waiting_.insert(client.id);
                    client.awaited = true;
                }
            if (!completions_.empty()) signal();
        }
        const clock::time_point next_deadline = end_stalled(limits);

        watched.clear();
        watched.push_back(pollfd{wake_, POLLIN, 0});
        // Out of descriptors, the waiting connections stay where they are a while rather than
        // wake this loop at once again.
        const short accepting = resting_ ? 0 : POLLIN;
        for (const listener& entry : listening) watched.push_back(pollfd{entry.descriptor, accepting, 0});
        // A connection whose request is with the apartment is polled for input too: the client's
        // next request is what usually wakes this thread to take the answer, which the apartment
        // has sent itself.
        for (const connection& client : connections_) {
            short events = 0;
            if (client.out_at < client.out.size())
                events = POLLOUT;
            else if (!client.input_early)
                events = POLLIN;
            watched.push_back(pollfd{client.descriptor, events, 0});
        }
        // Every change (a listener, a reply, the limits) signals the wake descriptor, so this
        // wait needs no time-out of its own but the rest, the frames' deadlines and the counts
        // of refusals held back.
        int timeout = resting_ ? 100 : -1;
        if (next_deadline != clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_deadline - clock::now()).count();
            const int wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 60000)));
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
        }
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        resting_ = false;
        if (ready < 0) continue;
        if (watched[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(wake_, &count, sizeof count);
        }
        for (std::size_t l = 0; l < listening.size(); ++l)
            if (watched[1 + l].revents) accept_from(listening[l]);
        const std::size_t first = 1 + listening.size();
        // Connections accepted above sit past the watched ones; ended ones are removed from the back.
        for (std::size_t c = watched.size() - first; c-- > 0;) {
            const short revents = watched[first + c].revents;
            if (revents == 0) continue;
            connection& client = connections_[c];
            bool keep_open = true;
            if (revents & POLLOUT)
                keep_open = write_to(client);
            else if (revents & (POLLHUP | POLLERR))
                keep_open = !client.busy && client.out.empty() && read_from(client, limits);  // gone before its reply
            else if (client.busy)
                client.input_early = true;  // its answer is most likely in: taken first, next round
            else if (revents & POLLIN)
                keep_open = read_from(client, limits);
            if (!keep_open) end(c);
        }
    }
}

// Takes the apartment's answer to a connection's request: the reply goes out, or the connection
// ends. The request's count becomes the reply's.
void server_io::complete_on_io(completion& reply, const server_limits& limits) {
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        connection& client = connections_[i];
        if (client.id != reply.connection) continue;
        const bool input = client.input_early;
        if (client.awaited) forget_waiting(client.id);
        client.busy = client.input_early = client.awaited = false;
        if (!reply.released) release(client.held);
        client.held = 0;
        if (reply.close) return end(i);
        // Sent whole by the apartment, or a release: the client's next request, if it is what
        // woke this thread, is read at once.
        if (reply.at == reply.bytes.size()) {
            if (input && !read_from(client, limits)) end(i);
            return;
        }
        start_reply(client, std::move(reply.bytes), reply.at, limits);
        if (!write_to(client)) end(i);
        return;
    }
    // The connection ended while its request was with the apartment: now nothing uses its
    // descriptor any more.
    auto ended = ended_holding_.find(reply.connection);
    if (ended == ended_holding_.end()) return;
    if (!reply.released) release(ended->second.held);
    forget_waiting(reply.connection);
    ::close(ended->second.descriptor);
    ended_holding_.erase(ended);
}

// Ends the connections whose frame is overdue; returns the next deadline of a frame or of a
// count of refusals.
clock::time_point server_io::end_stalled(const server_limits& limits) {
    const clock::time_point now = clock::now();
    for (std::size_t c = connections_.size(); c-- > 0;) {
        if (connections_[c].deadline > now) continue;
        const bool reading = connections_[c].out.empty();
        refusals_.refuse(reading ? "COM connections closed: request frames not whole in time"
                                 : "COM connections closed: replies not taken in time",
                         std::string("COM server: closed a connection whose ") + (reading ? "request frame" : "reply") +
                             " was not whole within " + std::to_string(limits.frame_time.count()) + " ms",
                         now);
        end(c);
    }
    clock::time_point next = refusals_.flush(now);
    for (const connection& client : connections_) next = std::min(next, client.deadline);
    return next;
}

void server_io::hold(connection& client, std::size_t bytes) {
    client.held += bytes;
    pal::lock_guard guard(lock_);
    held_ += bytes;
}

void server_io::release(std::size_t bytes) {
    pal::lock_guard guard(lock_);
    held_ -= bytes;
}

// The further groups of a connection's peer (SO_PEERGROUPS); false when they cannot be had.
bool peer_groups(int descriptor, std::vector<gid_t>& groups) {
    groups.resize(32);
    for (;;) {
        socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            return true;
        }
        if (errno != ERANGE || size <= groups.size() * sizeof(gid_t)) return false;
        groups.resize(size / sizeof(gid_t));
    }
}

// Whether the connection's peer may be served by this account through a socket of
// `socket_group`: its user and main group first; its further groups are asked for only when those
// do not let it in.
bool may_serve(int descriptor, const ucred& peer, gid_t socket_group) {
    std::vector<gid_t> groups;
    if (client_allowed(peer.uid, peer.gid, groups, ::geteuid(), socket_group)) return true;
    return peer_groups(descriptor, groups) && client_allowed(peer.uid, peer.gid, groups, ::geteuid(), socket_group);
}

void server_io::accept_from(const listener& entry) {
    const int descriptor = ::accept4(entry.descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor < 0) {
        resting_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return;
    }
    ucred peer;
    socklen_t size = sizeof peer;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        !may_serve(descriptor, peer, entry.group)) {
        ::close(descriptor);
        return;
    }
    connection client;
    client.id = next_connection_++;
    client.descriptor = descriptor;
    client.apartment = entry.apartment;
    connection_classes_[client.id] = entry.clsid;
    connections_.push_back(std::move(client));
}

// Reads frames while the connection has no request with the apartment and no reply to write;
// never past the end of the frame being read, so the rest waits in the socket. False when the
// connection ends.
bool server_io::read_from(connection& client, const server_limits& limits) {
    char buffer[65536];
    while (!client.busy && client.out.empty()) {
        const std::size_t want = client.in.size() < 4
                                     ? 4 - client.in.size()
                                     : std::min(sizeof buffer, 4 + std::size_t(client.announced) - client.in.size());
        const ssize_t got = ::recv(client.descriptor, buffer, want, 0);
        if (got == 0) return false;
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (client.in.empty()) client.deadline = clock::now() + limits.frame_time;
        client.in.append(buffer, static_cast<std::size_t>(got));
        if (client.in.size() == 4 && !admit(client, limits)) return false;
        if (client.in.size() < 4 || client.in.size() < 4 + std::size_t(client.announced)) continue;
        take_frame(client, limits);
        if (!client.out.empty() && !write_to(client)) return false;
    }
    return true;
}

// The length of a frame is in: the frame is let in, and counted, when it is not empty, not
// longer than the largest, and fits in what the connections may still hold.
bool server_io::admit(connection& client, const server_limits& limits) {
    const unsigned char* head = reinterpret_cast<const unsigned char*>(client.in.data());
    const std::uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
    if (length == 0) return false;
    const clock::time_point now = clock::now();
    if (length > limits.frame_bytes) {
        refusals_.refuse("COM connections closed: request frames longer than the largest",
                         "COM server: closed a connection that announced a request frame of " + std::to_string(length) +
                             " bytes; the largest is " + std::to_string(limits.frame_bytes),
                         now);
        return false;
    }
    if (!reserve(client, length, limits)) {
        refusals_.refuse("COM connections closed: request frames beyond what the connections may hold",
                         "COM server: closed a connection whose request frame of " + std::to_string(length) +
                             " bytes does not fit: the connections hold " + std::to_string(held()) + " of " +
                             std::to_string(limits.held_bytes) + " bytes",
                         now);
        return false;
    }
    client.announced = length;
    return true;
}

// Counts a frame of `length` for the connection when it fits in what the connections may still
// hold; false when it does not.
bool server_io::reserve(connection& client, std::uint32_t length, const server_limits& limits) {
    pal::lock_guard guard(lock_);
    if (held_ > limits.held_bytes || length > limits.held_bytes - held_) return false;
    held_ += length;
    client.held += length;
    return true;
}

// Posts the whole frame in `in` to the apartment. A request whose apartment has ended is answered
// here, in `out`.
void server_io::take_frame(connection& client, const server_limits& limits) {
    std::string request = std::move(client.in);
    client.in.clear();
    request.erase(0, 4);
    client.announced = 0;
    client.deadline = clock::time_point::max();
    const std::uint64_t id = client.id;
    const CLSID clsid = connection_classes_[id];
    const bool answered = static_cast<unsigned char>(request[0]) != release_request;
    auto posted = std::make_shared<posted_request>(id, client.descriptor, clsid, std::move(request), client.held,
                                                   limits.frame_bytes);
    if (post_thread_call(client.apartment, [posted] { posted->run(); })) {
        client.busy = true;
        return;
    }
    // The apartment has ended: the class is served no longer. Nothing went to the apartment, so
    // nothing comes back from it.
    posted->drop();
    release(client.held);
    client.held = 0;
    if (!answered) return;
    wire_writer reply;
    reply_hresult(reply, CO_E_SERVER_STOPPING);
    reply.u32(0);
    start_reply(client, std::move(reply.frame()), 0, limits);
}

// The reply, from `at`, becomes the connection's to write, counted and timed from now.
void server_io::start_reply(connection& client, std::string bytes, std::size_t at, const server_limits& limits) {
    hold(client, bytes.size() - at);
    client.out = std::move(bytes);
    client.out_at = at;
    client.deadline = clock::now() + limits.frame_time;
}

// Sends the waiting reply; false when the connection ends. Once it is out, the connection reads
// again.
bool server_io::write_to(connection& client) {
    while (client.out_at < client.out.size()) {
        const ssize_t sent = ::send(client.descriptor, client.out.data() + client.out_at,
                                    client.out.size() - client.out_at, MSG_NOSIGNAL);
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.out_at += static_cast<std::size_t>(sent);
    }
    std::string().swap(client.out);
    client.out_at = 0;
    client.deadline = clock::time_point::max();
    release(client.held);
    client.held = 0;
    return true;
}

// Closes a client and lets its apartment release what it held, after any call still posted. A
// client whose request is with the apartment is only shut down here: its descriptor is closed
// once the call has answered, as the apartment may be sending the reply.
void server_io::end(std::size_t index) {
    connection& client = connections_[index];
    const std::uint64_t id = client.id;
    if (client.busy) {
        ::shutdown(client.descriptor, SHUT_RDWR);
        ended_holding_[id] = ended_busy{client.held, client.descriptor};
        pal::lock_guard guard(lock_);
        waiting_.insert(id);
        // An answer come meanwhile is taken at once.
        if (!completions_.empty()) signal();
    } else {
        ::close(client.descriptor);
        release(client.held);
    }
    post_thread_call(client.apartment, [id] { forget(id); });
    connection_classes_.erase(id);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The published sockets by cookie, with the file each bound, so withdrawing one never removes a
// socket another server has published since.
struct published_socket {
    std::string path;
    dev_t device;
    ino_t inode;
};
pal::mutex published_lock;
std::map<DWORD, published_socket> published GUARDED_BY(published_lock);

}  // namespace

void set_server_limits(const server_limits& limits) {
    server_io::instance().set_limits(limits);
}

server_limits get_server_limits() {
    return server_io::instance().limits();
}

std::size_t server_held_bytes() {
    return server_io::instance().held();
}

bool client_allowed(uid_t peer_uid, gid_t peer_gid, const std::vector<gid_t>& peer_groups, uid_t own_uid,
                    gid_t socket_group) {
    return peer_uid == own_uid || peer_gid == socket_group ||
           std::find(peer_groups.begin(), peer_groups.end(), socket_group) != peer_groups.end();
}

bool server_trusted(uid_t server_uid, uid_t own_uid, uid_t folder_owner) {
    return server_uid == own_uid || server_uid == folder_owner;
}

std::string socket_path(REFCLSID clsid) {
    return object_folder() + "/com-" + guid_to_string(clsid);
}

HRESULT publish(REFCLSID clsid, DWORD cookie, DWORD apartment) {
    checked_object_folder folder;
    if (DWORD error = use_object_folder(true, folder)) return HRESULT_FROM_WIN32(error);
    const std::string path = socket_path(clsid);
    // In this account's own folder another account's entry under the class's name was never this
    // account's server: it is taken back, or, when it cannot be, named on the error stream.
    if (folder.owner == ::geteuid() && !take_back_name(folder.descriptor, folder.path, "com-" + guid_to_string(clsid),
                                                       "to make the COM server's socket there"))
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    // Only a socket is replaced: a file of another kind under the class's name was never a server's.
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISSOCK(existing.st_mode)) {
        report_object_refusal("the file " + path, "is no class object's socket", "remove it");
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    static std::atomic<unsigned> serial{0};
    // Bound under a name of its own, made private, then put in place in one step, so a client
    // never meets a half-made socket and an older socket of the class (a server that died, or
    // one still running) is replaced whole. The name is shorter than the class's (so any folder
    // that holds the socket holds it), and starts with ".", which no object's file name does.
    const std::string temporary = folder.path + "/.com-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (temporary.size() >= sizeof address.sun_path) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return HRESULT_FROM_WIN32(win32_error_from_errno(errno));
    struct stat status;
    // The folder's group, as the named objects get it, so the accounts that share the service's
    // objects reach its class objects too; a group this account is not in stays as it was.
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (::fchownat(AT_FDCWD, temporary.c_str(), -1, folder.group, AT_SYMLINK_NOFOLLOW) != 0 && errno != EPERM) ||
        ::chmod(temporary.c_str(), 0660) != 0 || ::lstat(temporary.c_str(), &status) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ::close(descriptor);
        return HRESULT_FROM_WIN32(win32_error_from_errno(error));
    }
    {
        pal::lock_guard guard(published_lock);
        published[cookie] = published_socket{path, status.st_dev, status.st_ino};
    }
    const HRESULT added = server_io::instance().add(clsid, cookie, apartment, descriptor, status.st_gid);
    if (FAILED(added)) {
        withdraw(cookie);
        ::close(descriptor);
    }
    return added;
}

void withdraw(DWORD cookie) {
    published_socket socket;
    {
        pal::lock_guard guard(published_lock);
        auto found = published.find(cookie);
        if (found == published.end()) return;
        socket = found->second;
        published.erase(found);
    }
    struct stat status;
    if (::lstat(socket.path.c_str(), &status) == 0 && status.st_dev == socket.device && status.st_ino == socket.inode)
        ::unlink(socket.path.c_str());
    server_io::instance().remove(cookie);
}

}  // namespace com_remote

std::string class_object_socket_path(REFCLSID clsid) {
    return com_remote::socket_path(clsid);
}

}  // namespace pal
