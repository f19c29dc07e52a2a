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
#include <thread>
#include <vector>

#include "annotated_mutex.h"
#include "com_remote.h"
#include "com_remote_wire.h"
#include "errno_mapping.h"
#include "object_folder.h"
#include "pal/com_server_socket.h"
#include "pal/errors.h"
#include "pal/messages.h"
#include "refusal_log.h"
#include "thread_calls.h"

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
    // What the connection counts against the shared bound: the frame being read (as announced),
    // the request with the apartment, or the reply being written.
    std::size_t held = 0;
    // When the frame being read, or the reply being written, must be whole.
    clock::time_point deadline = clock::time_point::max();
};

// What the apartment made of a connection's request: the reply (none for a release), or
// `close` for a request that did not read.
struct completion {
    std::uint64_t connection;
    std::string bytes;
    bool close;
};

class server_io {
public:
    static server_io& instance() {
        static server_io* io = new server_io;  // its thread outlives every static destructor
        return *io;
    }

    HRESULT add(REFCLSID clsid, DWORD cookie, DWORD apartment, int descriptor) {
        pal::lock_guard guard(lock_);
        if (!started_) {
            wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wake_ < 0) return HRESULT_FROM_WIN32(win32_error_from_errno(errno));
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        listeners_.push_back(listener{cookie, clsid, descriptor, apartment, false});
        signal();
        return S_OK;
    }

    void remove(DWORD cookie) {
        pal::lock_guard guard(lock_);
        for (listener& entry : listeners_)
            if (entry.cookie == cookie) entry.withdrawn = true;
        signal();
    }

    void complete(std::uint64_t id, std::string bytes, bool close) {
        pal::lock_guard guard(lock_);
        completions_.push_back(completion{id, std::move(bytes), close});
        signal();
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
    void start_reply(connection& client, std::string bytes, const server_limits& limits);
    void end(std::size_t index);
    void hold(connection& client, std::size_t bytes);
    void release(std::size_t bytes);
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
    // The I/O thread's own.
    std::vector<connection> connections_;
    // The CLSID each connection's listener served, for the creation requests. A member, not a
    // static: the thread outlives static destructors.
    std::map<std::uint64_t, CLSID> connection_classes_;
    // What connections that ended while their request was with the apartment still hold: the
    // request is counted until its call has run (or has been dropped with its thread).
    std::map<std::uint64_t, std::size_t> ended_holding_;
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
            wire_writer result_bytes;
            const HRESULT written = result_bytes.variant(value, given);
            VariantClear(&value);
            if (FAILED(written)) result = written;
            reply_hresult(reply, result);
            reply.u32(argument_error);
            if (SUCCEEDED(written))
                reply.bytes.append(result_bytes.bytes, 4, std::string::npos);
            else
                reply.u16(VT_EMPTY);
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

// A request on its way to the apartment. Its call answers on the I/O thread's behalf; a call
// dropped with its thread unrun still tells the I/O thread, which then ends the connection.
class posted_request {
public:
    posted_request(std::uint64_t id, CLSID clsid, std::string request, std::size_t largest_reply)
        : id_(id), clsid_(clsid), request_(std::move(request)), largest_reply_(largest_reply) {}
    ~posted_request() {
        if (!answered_) server_io::instance().complete(id_, std::string(), true);
    }
    // For a request that never reached the apartment: nothing is to come back.
    void drop() { answered_ = true; }
    posted_request(const posted_request&) = delete;
    posted_request& operator=(const posted_request&) = delete;

    void run() {
        wire_writer reply;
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
        // A release is not answered, but its end still frees the client's next request.
        answered_ = true;
        server_io::instance().complete(id_, read && !release ? std::move(reply.frame()) : std::string(), !read);
    }

private:
    std::uint64_t id_;
    CLSID clsid_;
    std::string request_;
    std::size_t largest_reply_;
    bool answered_ = false;
};

// ---- On the I/O thread ----

void server_io::run() {
    std::vector<pollfd> watched;
    std::vector<listener> listening;
    for (;;) {
        std::vector<completion> done;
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
        const clock::time_point next_deadline = end_stalled(limits);

        watched.clear();
        watched.push_back(pollfd{wake_, POLLIN, 0});
        // Out of descriptors, the waiting connections stay where they are a while rather than
        // wake this loop at once again.
        const short accepting = resting_ ? 0 : POLLIN;
        for (const listener& entry : listening) watched.push_back(pollfd{entry.descriptor, accepting, 0});
        for (const connection& client : connections_) {
            short events = 0;
            if (client.out_at < client.out.size())
                events = POLLOUT;
            else if (!client.busy)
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
            else if (client.busy || !client.out.empty())
                keep_open = !(revents & (POLLHUP | POLLERR));  // gone before its reply
            else if (revents & (POLLIN | POLLHUP | POLLERR))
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
        client.busy = false;
        release(client.held);
        client.held = 0;
        if (reply.close) return end(i);
        start_reply(client, std::move(reply.bytes), limits);
        if (!write_to(client)) end(i);
        return;
    }
    // The connection ended while its request was with the apartment.
    auto ended = ended_holding_.find(reply.connection);
    if (ended == ended_holding_.end()) return;
    release(ended->second);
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

void server_io::accept_from(const listener& entry) {
    const int descriptor = ::accept4(entry.descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor < 0) {
        resting_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return;
    }
    ucred peer;
    socklen_t size = sizeof peer;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        !peer_allowed(peer.uid, peer.gid, ::geteuid(), ::getegid())) {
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
    const std::size_t held_now = held();
    if (held_now > limits.held_bytes || length > limits.held_bytes - held_now) {
        refusals_.refuse("COM connections closed: request frames beyond what the connections may hold",
                         "COM server: closed a connection whose request frame of " + std::to_string(length) +
                             " bytes does not fit: the connections hold " + std::to_string(held_now) + " of " +
                             std::to_string(limits.held_bytes) + " bytes",
                         now);
        return false;
    }
    client.announced = length;
    hold(client, length);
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
    auto posted = std::make_shared<posted_request>(id, clsid, std::move(request), limits.frame_bytes);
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
    start_reply(client, std::move(reply.frame()), limits);
}

// The reply becomes the connection's to write, counted and timed from now.
void server_io::start_reply(connection& client, std::string bytes, const server_limits& limits) {
    hold(client, bytes.size());
    client.out = std::move(bytes);
    client.out_at = 0;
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

// Closes a client and lets its apartment release what it held, after any call still posted.
void server_io::end(std::size_t index) {
    connection& client = connections_[index];
    ::close(client.descriptor);
    const std::uint64_t id = client.id;
    if (client.busy)
        ended_holding_[id] = client.held;
    else
        release(client.held);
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

bool peer_allowed(uid_t peer_uid, gid_t peer_gid, uid_t own_uid, gid_t own_gid) {
    return peer_uid == own_uid || peer_gid == own_gid;
}

std::string socket_path(REFCLSID clsid) {
    return object_folder() + "/com-" + guid_to_string(clsid);
}

HRESULT publish(REFCLSID clsid, DWORD cookie, DWORD apartment) {
    checked_object_folder folder;
    if (DWORD error = use_object_folder(true, folder)) return HRESULT_FROM_WIN32(error);
    const std::string path = socket_path(clsid);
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
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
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
    const HRESULT added = server_io::instance().add(clsid, cookie, apartment, descriptor);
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
