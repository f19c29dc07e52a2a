// The client side of COM between processes: the connection to a server's socket (starting the
// registered program when none answers), its class object, and the proxies of its objects. A
// proxy is an object whose vtable is built from the interface's table: IUnknown's and
// IDispatch's entries of our own, then for every method the entry the row was bound with
// (type_library.h), which packs the arguments and comes back here through proxy_call.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "base/annotated_mutex.h"
#include "com/com_remote.h"
#include "com/com_remote_wire.h"
#include "named/object_folder.h"
#include "pal/errors.h"
#include "pal/named.h"
#include "pal/process.h"
#include "pal/registry.h"
#include "pal/type_library.h"
#include "pal/utf16.h"

extern char** environ;

namespace pal {
namespace com_remote {

namespace {

typedef std::chrono::steady_clock clock;

// A bound in milliseconds from the environment (tests shorten them), else the default.
clock::duration bound_from(const char* variable, long fallback) {
    const char* text = std::getenv(variable);
    long value = fallback;
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long read = std::strtol(text, &end, 10);
        if (*end == '\0' && read > 0) value = read;
    }
    return std::chrono::milliseconds(value);
}
clock::duration call_bound() {
    return bound_from("PAL_COM_CALL_TIMEOUT_MS", 120000);
}
clock::duration start_bound() {
    return bound_from("PAL_COM_START_TIMEOUT_MS", 30000);
}

int milliseconds_until(clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000000));
}

// ---- The interfaces this process knows ----

struct known_interfaces {
    pal::mutex lock;
    std::vector<const interface_description*> all GUARDED_BY(lock);
};
known_interfaces& known() {
    static known_interfaces* table = new known_interfaces;
    return *table;
}

template <class Matches>
const interface_description* find_interface(Matches matches) {
    known_interfaces& table = known();
    pal::lock_guard guard(table.lock);
    for (const interface_description* interface : table.all)
        if (matches(*interface)) return interface;
    return nullptr;
}

// ---- The connection ----

// A reply as read from the socket: `room` holds the frame, its length first, and perhaps room
// beyond it; `length` is the frame's length. Each calling thread keeps one, so that a call makes
// no buffer of its own.
struct reply_frame {
    std::string room;
    std::size_t length = 0;
    const char* body() const { return room.data() + 4; }
};

class client_connection {
public:
    explicit client_connection(int descriptor) : descriptor_(descriptor) {}
    ~client_connection() { ::close(descriptor_); }
    client_connection(const client_connection&) = delete;
    client_connection& operator=(const client_connection&) = delete;

    // Sends the request and, unless `reply` is null, reads the server's answer. One call at a
    // time; a connection that failed once gives RPC_E_DISCONNECTED from then on. The socket is
    // waited on only when it is not ready: a request goes out with one send, and a reply that
    // has come whole is read with one receive.
    HRESULT call(wire_writer& request, reply_frame* reply) EXCLUDES(lock_) {
        pal::lock_guard guard(lock_);
        if (broken_) return RPC_E_DISCONNECTED;
        const clock::time_point deadline = clock::now() + call_bound();
        const std::string& bytes = request.frame();
        // No server reads it: refused here, so the connection stays usable.
        if (bytes.size() - 4 > max_frame) return RPC_E_INVALID_DATAPACKET;
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::send(descriptor_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                at += static_cast<std::size_t>(sent);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(RPC_E_DISCONNECTED);
            const HRESULT ready = wait(POLLOUT, deadline);
            if (FAILED(ready)) return ready;
        }
        if (reply == nullptr) return S_OK;
        return receive(*reply, deadline);
    }

private:
    HRESULT fail(HRESULT result) REQUIRES(lock_) {
        broken_ = true;
        ::shutdown(descriptor_, SHUT_RDWR);
        return result;
    }

    HRESULT wait(short events, clock::time_point deadline) REQUIRES(lock_) {
        for (;;) {
            pollfd watched = {descriptor_, events, 0};
            const int ready = ::poll(&watched, 1, milliseconds_until(deadline));
            if (ready > 0) return S_OK;
            if (ready == 0) return fail(RPC_E_TIMEOUT);
            if (errno != EINTR) return fail(RPC_E_DISCONNECTED);
        }
    }

    // Reads one frame into `reply`: as much as has come at each receive, up to the frame's end
    // once its length is known. The server sends nothing but the reply to the one request, so
    // bytes past that frame are a fault of the peer.
    HRESULT receive(reply_frame& reply, clock::time_point deadline) REQUIRES(lock_) {
        const std::size_t usual_room = 16 * 1024;
        // A room grown for a large reply is not kept for the thread's life.
        if (reply.room.size() < usual_room || reply.room.size() > 16 * usual_room)
            std::string(usual_room, '\0').swap(reply.room);
        std::size_t have = 0;
        std::size_t want = 4;  // the length first, then the whole frame
        bool known = false;
        bool waited = false;
        while (have < want) {
            // Right after the request, the reply has not come yet: wait first. Later, what is
            // still to come of a long frame is most likely there already.
            if (!waited && have == 0) {
                const HRESULT ready = wait(POLLIN, deadline);
                if (FAILED(ready)) return ready;
                waited = true;
            }
            const std::size_t room = known ? want : reply.room.size();
            const ssize_t got = ::recv(descriptor_, &reply.room[have], room - have, MSG_DONTWAIT);
            if (got == 0) return fail(RPC_E_DISCONNECTED);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(RPC_E_DISCONNECTED);
                const HRESULT ready = wait(POLLIN, deadline);
                if (FAILED(ready)) return ready;
                continue;
            }
            have += static_cast<std::size_t>(got);
            if (known || have < 4) continue;
            const unsigned char* head = reinterpret_cast<const unsigned char*>(reply.room.data());
            const std::uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24);
            if (length < 4 || length > max_frame) return fail(RPC_E_INVALID_DATAPACKET);
            known = true;
            want = 4 + std::size_t(length);
            if (reply.room.size() < want) reply.room.resize(want);
        }
        if (have > want) return fail(RPC_E_INVALID_DATAPACKET);
        reply.length = want - 4;
        return S_OK;
    }

    pal::mutex lock_;
    int descriptor_;
    bool broken_ GUARDED_BY(lock_) = false;
};

typedef std::shared_ptr<client_connection> connection_pointer;

// Reads a reply's HRESULT; a reply of a failure may end there.
bool read_hresult(wire_reader& reader, HRESULT& result) {
    std::uint32_t value;
    if (!reader.u32(value)) return false;
    result = static_cast<HRESULT>(value);
    return true;
}

// ---- Proxies ----

struct proxy_object {
    void* const* vtable;  // first, where a virtual call reads it
    std::atomic<ULONG> references;
    connection_pointer connection;
    std::uint32_t number;                // the object in the server's table of this client
    const interface_description* table;  // null for IDispatch alone
};

proxy_object* proxy_of(void* self) {
    return static_cast<proxy_object*>(self);
}

HRESULT make_proxy(const connection_pointer& connection, std::uint32_t number, const interface_description* table,
                   void** object);

// Sends a request that gives an object (a creation or a query) and makes the proxy of its answer.
HRESULT request_object(const connection_pointer& connection, wire_writer& request, const interface_description* table,
                       void** object) {
    reply_frame reply;
    HRESULT result = connection->call(request, &reply);
    if (FAILED(result)) return result;
    wire_reader reader(reply.body(), reply.length);
    std::uint32_t number = 0;
    if (!read_hresult(reader, result)) return RPC_E_INVALID_DATAPACKET;
    if (FAILED(result)) return result;
    if (!reader.u32(number) || number == 0) return RPC_E_INVALID_DATAPACKET;
    return make_proxy(connection, number, table, object);
}

void release_remote(const connection_pointer& connection, std::uint32_t number) {
    wire_writer request;
    request.u8(release_request);
    request.u32(number);
    (void)connection->call(request, nullptr);
}

HRESULT proxy_query(void* self, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    proxy_object* proxy = proxy_of(self);
    bool answered = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const interface_description* level = proxy->table; level != nullptr && !answered; level = level->base)
        answered = level->iid == iid;
    if (answered) {
        ++proxy->references;
        *object = proxy;
        return S_OK;
    }
    const interface_description* wanted =
        find_interface([&iid](const interface_description& interface) { return interface.iid == iid; });
    if (wanted == nullptr) return E_NOINTERFACE;
    wire_writer request;
    request.u8(query_request);
    request.u32(proxy->number);
    request.guid(iid);
    return request_object(proxy->connection, request, wanted, object);
}

ULONG proxy_add_ref(void* self) {
    return ++proxy_of(self)->references;
}

ULONG proxy_release(void* self) {
    proxy_object* proxy = proxy_of(self);
    const ULONG left = --proxy->references;
    if (left == 0) {
        release_remote(proxy->connection, proxy->number);
        delete proxy;
    }
    return left;
}

HRESULT proxy_type_info_count(void*, UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT proxy_type_info(void*, UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT proxy_ids_of_names(void* self, REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    proxy_object* proxy = proxy_of(self);
    if (proxy->table != nullptr) return dispatch_ids_of_names(*proxy->table, iid, names, count, ids);
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_INVALIDARG;
    wire_writer request;
    request.u8(names_request);
    request.u32(proxy->number);
    request.u32(count);
    for (UINT i = 0; i < count; ++i) {
        if (names[i] == nullptr) return E_INVALIDARG;
        UINT length = 0;
        while (names[i][length] != 0) ++length;
        BSTR name = SysAllocStringLen(names[i], length);
        if (name == nullptr) return E_OUTOFMEMORY;
        request.text(name);
        SysFreeString(name);
    }
    reply_frame reply;
    HRESULT result = proxy->connection->call(request, &reply);
    if (FAILED(result)) return result;
    wire_reader reader(reply.body(), reply.length);
    std::uint32_t given = 0;
    if (!read_hresult(reader, result) || !reader.u32(given) || given != count) return RPC_E_INVALID_DATAPACKET;
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t id;
        if (!reader.u32(id)) return RPC_E_INVALID_DATAPACKET;
        ids[i] = static_cast<DISPID>(id);
    }
    return result;
}

// The vtables of proxies by interface, and their set, to know a proxy when one is passed as an
// argument. Kept for the process's life: proxies may outlive every static destructor.
struct vtable_store {
    pal::mutex lock;
    std::map<const interface_description*, std::vector<void*>*> by_interface GUARDED_BY(lock);
    std::set<void* const*> all GUARDED_BY(lock);
};
vtable_store& vtables() {
    static vtable_store* store = new vtable_store;
    return *store;
}

bool is_proxy(IUnknown* object) {
    void* const* vtable = *reinterpret_cast<void* const* const*>(object);
    vtable_store& store = vtables();
    pal::lock_guard guard(store.lock);
    return store.all.count(vtable) != 0;
}

// Sends a call and reads its reply: the HRESULT, the argument error and the result.
HRESULT invoke_remote(proxy_object* proxy, DISPID id, WORD flags, const VARIANT* in, std::size_t count, bool last_first,
                      VARIANT* result, UINT* argument_error) {
    // The thread's own buffers: a call makes none. Nothing below calls again before the reply
    // has been read (a proxy that cannot be made sends a release, which reads nothing).
    static thread_local wire_writer request;
    static thread_local reply_frame reply;
    request.clear();
    request.u8(invoke_request);
    request.u32(proxy->number);
    request.u32(static_cast<std::uint32_t>(id));
    request.u16(flags);
    request.u32(static_cast<std::uint32_t>(count));
    // Interfaces go as the numbers of the server's own objects; this process's objects stay here.
    object_out numbers = [proxy](IUnknown* object, std::uint32_t& number) -> HRESULT {
        if (!is_proxy(object)) return DISP_E_TYPEMISMATCH;
        proxy_object* passed = reinterpret_cast<proxy_object*>(object);
        if (passed->connection != proxy->connection) return DISP_E_TYPEMISMATCH;
        number = passed->number;
        return S_OK;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT written = request.variant(in[last_first ? count - 1 - i : i], numbers);
        if (FAILED(written)) {
            if (argument_error != nullptr) *argument_error = static_cast<UINT>(last_first ? count - 1 - i : i);
            return written == DISP_E_BADVARTYPE || written == E_INVALIDARG ? written : DISP_E_TYPEMISMATCH;
        }
    }
    HRESULT result_code = proxy->connection->call(request, &reply);
    if (FAILED(result_code)) return result_code;
    wire_reader reader(reply.body(), reply.length);
    if (!read_hresult(reader, result_code)) return RPC_E_INVALID_DATAPACKET;
    std::uint32_t error_index = 0;
    if (reader.at_end()) return result_code;
    if (!reader.u32(error_index)) return RPC_E_INVALID_DATAPACKET;
    if (argument_error != nullptr && (result_code == DISP_E_TYPEMISMATCH || result_code == DISP_E_PARAMNOTFOUND))
        *argument_error = error_index;
    const connection_pointer connection = proxy->connection;
    object_in objects = [&connection](std::uint32_t number, VARTYPE, IUnknown*& object) -> HRESULT {
        void* made = nullptr;
        const HRESULT result = make_proxy(connection, number, nullptr, &made);
        object = static_cast<IUnknown*>(made);
        return result;
    };
    VARIANT value;
    if (!reader.variant(value, objects) || !reader.at_end()) {
        VariantClear(&value);
        return RPC_E_INVALID_DATAPACKET;
    }
    if (result != nullptr)
        *result = value;
    else
        VariantClear(&value);
    return result_code;
}

HRESULT proxy_invoke(void* self, DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO*, UINT* argument_error) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
    if (result != nullptr) VariantInit(result);
    return invoke_remote(proxy_of(self), id, flags, params->rgvarg, params->cArgs, true, result, argument_error);
}

// The vtable of proxies of an interface (of IDispatch alone for null): in front of the entries
// the offset to the top (0) and the interface's type information, as the C++ ABI lays out a
// class's vtable, so a checked virtual call finds a proxy to be of the interface's type.
void* const* vtable_of(const interface_description* table) {
    vtable_store& store = vtables();
    pal::lock_guard guard(store.lock);
    auto found = store.by_interface.find(table);
    if (found != store.by_interface.end()) return found->second == nullptr ? nullptr : found->second->data() + 2;
    const std::size_t size = table == nullptr ? 7 : table->vtable_size();
    auto* entries = new std::vector<void*>(2 + size, nullptr);
    const std::type_info* type = &typeid(IDispatch);
    for (const interface_description* level = table; level != nullptr; level = level->base)
        if (!level->methods.empty()) {
            type = level->methods.front().interface_type;
            break;
        }
    (*entries)[1] = const_cast<std::type_info*>(type);
    void* const dispatch[] = {
        reinterpret_cast<void*>(&proxy_query),     reinterpret_cast<void*>(&proxy_add_ref),
        reinterpret_cast<void*>(&proxy_release),   reinterpret_cast<void*>(&proxy_type_info_count),
        reinterpret_cast<void*>(&proxy_type_info), reinterpret_cast<void*>(&proxy_ids_of_names),
        reinterpret_cast<void*>(&proxy_invoke),
    };
    std::copy(std::begin(dispatch), std::end(dispatch), entries->begin() + 2);
    bool whole = true;
    for (const interface_description* level = table; level != nullptr; level = level->base)
        for (const method_description& method : level->methods) {
            if (method.vtable_slot < 7 || static_cast<std::size_t>(method.vtable_slot) >= size || !method.proxy)
                whole = false;
            else
                (*entries)[2 + static_cast<std::size_t>(method.vtable_slot)] = reinterpret_cast<void*>(method.proxy);
        }
    for (std::size_t i = 2; i < entries->size(); ++i) whole = whole && (*entries)[i] != nullptr;
    if (!whole) {
        // A table whose rows do not cover the interface's vtable gives no proxy.
        delete entries;
        store.by_interface[table] = nullptr;
        return nullptr;
    }
    store.by_interface[table] = entries;
    void* const* address = entries->data() + 2;
    store.all.insert(address);
    return address;
}

HRESULT make_proxy(const connection_pointer& connection, std::uint32_t number, const interface_description* table,
                   void** object) {
    *object = nullptr;
    void* const* vtable = vtable_of(table);
    if (vtable == nullptr) {
        release_remote(connection, number);
        return E_NOINTERFACE;
    }
    proxy_object* proxy = new proxy_object{vtable, {1}, connection, number, table};
    *object = proxy;
    return S_OK;
}

// ---- The class object ----

class remote_class_factory final : public IClassFactory {
public:
    explicit remote_class_factory(connection_pointer connection) : connection_(std::move(connection)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        const interface_description* table = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch) {
            table = find_interface([&iid](const interface_description& interface) { return interface.iid == iid; });
            if (table == nullptr) return E_NOINTERFACE;
        }
        wire_writer request;
        request.u8(create_request);
        request.guid(iid);
        return request_object(connection_, request, table, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ~remote_class_factory() = default;

    std::atomic<ULONG> references_{1};
    connection_pointer connection_;
};

// ---- Reaching the server ----

// Says on the error stream, once, why the class's socket in the object folder was refused.
void report_refused_socket(const std::string& folder, REFCLSID clsid, const std::string& reason, const char* remedy) {
    report_object_refusal("the COM server's socket com-" + guid_to_string(clsid) + " in the object folder " + folder,
                          reason, remedy);
}

// Connects to the class's socket in the folder checked before (or in the folder as it is now,
// when it was missing then): S_OK with the descriptor, S_FALSE when no server listens there,
// E_ACCESSDENIED when the socket refuses this account or its server is another account than this
// one and the folder's (said on the error stream), else the failure.
HRESULT connect_to(REFCLSID clsid, const checked_object_folder& folder, int& descriptor) {
    descriptor = -1;
    const std::string path = socket_path(clsid);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (made < 0) return E_OUTOFMEMORY;
    if (::connect(made, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(made);
        if (error == ENOENT || error == ECONNREFUSED) return S_FALSE;
        // The socket takes the folder's group, which the account joins.
        if (error == EACCES || error == EPERM)
            report_refused_socket(object_folder(), clsid, "denies this account access",
                                  named_object_refusal_remedy().c_str());
        return E_ACCESSDENIED;
    }
    // The folder's account, once there is a folder: a server started for a missing one is this
    // account's own.
    const uid_t folder_owner = folder.descriptor >= 0 ? folder.owner : ::geteuid();
    ucred peer;
    socklen_t size = sizeof peer;
    if (::getsockopt(made, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        ::close(made);
        return E_ACCESSDENIED;
    }
    if (!server_trusted(peer.uid, ::geteuid(), folder_owner)) {
        ::close(made);
        report_refused_socket(
            object_folder(), clsid,
            "is served by another account (uid " + std::to_string(peer.uid) + ") than this one and the folder's",
            "end that server, or name the service's object folder in PAL_OBJECT_DIR");
        return E_ACCESSDENIED;
    }
    ::fcntl(made, F_SETFL, ::fcntl(made, F_GETFL) | O_NONBLOCK);
    descriptor = made;
    return S_OK;
}

// The registered command of the class's server, split into its arguments; empty when none.
std::vector<std::string> registered_command(REFCLSID clsid) {
    std::vector<std::string> command;
    const std::string key_name = "CLSID\\" + guid_to_string(clsid) + "\\LocalServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key_name.c_str(), 0, KEY_READ, &key) != 0) return command;
    DWORD type = 0;
    DWORD size = 0;
    std::wstring text;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == 0 &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size != 0) {
        text.resize(size / sizeof(WCHAR));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(&text[0]), &size) != 0)
            text.clear();
        text.resize(std::min<std::size_t>(text.size(), size / sizeof(WCHAR)));
        while (!text.empty() && text.back() == 0) text.pop_back();
    }
    RegCloseKey(key);
    for (const std::wstring& argument : split_command_line(text)) command.push_back(utf16_to_utf8(argument));
    return command;
}

// Starts the program with "-Embedding"; its exit is watched (and the child reaped) by a thread
// of its own, which sets `ended`.
bool start_server(std::vector<std::string> command, const std::shared_ptr<std::atomic<bool>>& ended) {
    command.push_back("-Embedding");
    std::vector<char*> arguments;
    for (std::string& argument : command) arguments.push_back(&argument[0]);
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    std::thread([child, ended] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        *ended = true;
    }).detach();
    return true;
}

// Holds the class's start-up lock file while one process starts its server, so two clients do
// not start two; given up at the deadline (the start then goes on without it).
class start_lock {
public:
    start_lock(REFCLSID clsid, clock::time_point deadline) {
        descriptor_ = ::open((socket_path(clsid) + ".start").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor_ < 0) return;
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0 && clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~start_lock() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    start_lock(const start_lock&) = delete;
    start_lock& operator=(const start_lock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace

HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** object) {
    *object = nullptr;
    // A server is looked for only in a folder that no other account could have put a socket
    // in; a missing folder holds none, and the server started below makes it.
    checked_object_folder folder;
    const DWORD unusable = use_object_folder(false, folder);
    if (unusable != ERROR_SUCCESS && unusable != ERROR_PATH_NOT_FOUND) return HRESULT_FROM_WIN32(unusable);
    int descriptor = -1;
    HRESULT reached = connect_to(clsid, folder, descriptor);
    if (reached == S_FALSE) {
        const std::vector<std::string> command = registered_command(clsid);
        if (command.empty()) return REGDB_E_CLASSNOTREG;
        const clock::time_point deadline = clock::now() + start_bound();
        start_lock starting(clsid, deadline);
        reached = connect_to(clsid, folder, descriptor);
        if (reached == S_FALSE) {
            auto ended = std::make_shared<std::atomic<bool>>(false);
            if (!start_server(command, ended)) return CO_E_SERVER_EXEC_FAILURE;
            // The server publishes its class when it is ready; an exit before that fails at once.
            while (reached == S_FALSE) {
                if (*ended || clock::now() >= deadline) return CO_E_SERVER_EXEC_FAILURE;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                reached = connect_to(clsid, folder, descriptor);
            }
        }
    }
    if (FAILED(reached)) return reached;
    remote_class_factory* factory = new remote_class_factory(std::make_shared<client_connection>(descriptor));
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

}  // namespace com_remote

void register_proxy_library(const type_library_description& library) {
    auto& table = com_remote::known();
    pal::lock_guard guard(table.lock);
    for (const type_description& type : library.types)
        for (const interface_description* level = type.interface; level != nullptr; level = level->base)
            if (std::find(table.all.begin(), table.all.end(), level) == table.all.end()) table.all.push_back(level);
}

namespace detail {

HRESULT proxy_call(void* self, int slot, VARIANT* in, std::size_t count, VARIANT* result) {
    auto* proxy = com_remote::proxy_of(self);
    const method_description* method = nullptr;
    for (const interface_description* level = proxy->table; level != nullptr && method == nullptr; level = level->base)
        for (const method_description& row : level->methods)
            if (row.vtable_slot == slot) method = &row;
    if (method == nullptr) return E_UNEXPECTED;
    VARIANT value;
    VariantInit(&value);
    const HRESULT outcome =
        com_remote::invoke_remote(proxy, method->id, DISPATCH_METHOD, in, count, false, &value, nullptr);
    // An interface result becomes a proxy of the interface the row names: the plain one just made
    // for it takes that interface's vtable.
    const parameter_description* returned =
        method->parameters.empty() || !method->parameters.back().retval ? nullptr : &method->parameters.back();
    if (SUCCEEDED(outcome) && value.vt == VT_DISPATCH && value.pdispVal != nullptr && returned != nullptr &&
        returned->interface_name != nullptr) {
        const char* name = returned->interface_name;
        const interface_description* wanted = com_remote::find_interface(
            [name](const interface_description& interface) { return std::strcmp(interface.name, name) == 0; });
        void* const* vtable = wanted == nullptr ? nullptr : com_remote::vtable_of(wanted);
        if (vtable == nullptr) {
            VariantClear(&value);
            return E_NOINTERFACE;
        }
        auto* made = reinterpret_cast<com_remote::proxy_object*>(value.pdispVal);
        made->vtable = vtable;
        made->table = wanted;
    }
    if (result != nullptr)
        *result = value;
    else
        VariantClear(&value);
    return outcome;
}

}  // namespace detail
}  // namespace pal
