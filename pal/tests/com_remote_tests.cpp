#include <boost/test/unit_test.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/com_remote.h"
#include "com_remote_sample.h"
#include "com/com_remote_wire.h"
#include "named/object_folder.h"
#include "pal/messages.h"
#include "pal/registry.h"
#include "support/captured_errors.h"
#include "support/child_process.h"
#include "support/descriptor_count.h"
#include "support/private_mount.h"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"
#include "support/set_aside_entries.h"
#include "support/stranger.h"

extern char** environ;

BOOST_TEST_DONT_PRINT_LOG_VALUE(std::wstring)

namespace {

const CLSID CLSID_Elsewhere = {0x2B7D41E5u, 0x5C93, 0x4F28, {0x8A, 0x16, 0xE3, 0x70, 0x4D, 0x9C, 0x21, 0xB5}};

typedef std::chrono::steady_clock clock;

struct bstr {
    BSTR text;
    explicit bstr(const std::wstring& value) : text(SysAllocStringLen(value.data(), static_cast<UINT>(value.size()))) {}
    bstr() : text(nullptr) {}
    ~bstr() { SysFreeString(text); }
    bstr(const bstr&) = delete;
    bstr& operator=(const bstr&) = delete;
    std::wstring value() const { return std::wstring(text, SysStringLen(text)); }
};

// Ends a process this test did not start itself (a server started by activation, reaped by the
// layer), and waits until it is gone.
void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    BOOST_TEST(eventually([pid] { return ::kill(pid, 0) != 0; }));
}

template <class I>
I* create(DWORD context, HRESULT expected = S_OK) {
    I* object = nullptr;
    BOOST_TEST(CoCreateInstance(CLSID_RemoteSample, nullptr, context, pal::uuidof<I>(),
                                reinterpret_cast<void**>(&object)) == expected);
    return object;
}

// COM on the test's thread, the sample library known to its proxies, and private object and
// registry folders.
struct com_fixture {
    private_object_folder objects{"com-remote-objects"};
    private_registry_folder registry{"com-remote-registry"};

    com_fixture() {
        BOOST_REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        pal::register_proxy_library(remote_sample_library());
    }
    ~com_fixture() { CoUninitialize(); }

    std::string socket_of(REFCLSID clsid) const { return pal::com_remote::socket_path(clsid); }
};

// A running sample server (with the options given after "serve") and one sample the test holds.
struct server_fixture : com_fixture {
    child_process server;
    IRemoteSample* sample = nullptr;

    explicit server_fixture(std::vector<std::string> options = {}) : server(serve_command(std::move(options))) {
        const std::string name = "com-" + pal::guid_to_string(CLSID_RemoteSample);
        BOOST_REQUIRE(eventually([&] { return objects.holds(name); }));
        sample = create<IRemoteSample>(CLSCTX_LOCAL_SERVER);
        BOOST_REQUIRE(sample != nullptr);
    }
    ~server_fixture() {
        if (sample != nullptr) sample->Release();
    }

    LONG live_objects() {
        LONG count = -1;
        BOOST_TEST(sample->LiveObjects(&count) == S_OK);
        return count;
    }

    static std::vector<std::string> serve_command(std::vector<std::string> options) {
        options.insert(options.begin(), {PAL_COM_HELPER, "serve"});
        return options;
    }
};

// A sample server whose frames may be 1 MiB and must be whole within 200 ms.
struct limited_server_fixture : server_fixture {
    limited_server_fixture() : server_fixture({"frame-bytes=1048576", "frame-time-ms=200"}) {}
};

// A sample server whose frames may be 1 MiB and must be whole within 5 s: a request sent at once
// gets in even on a loaded machine, a reply nobody reads does not get out.
struct five_second_server_fixture : server_fixture {
    five_second_server_fixture() : server_fixture({"frame-bytes=1048576", "frame-time-ms=5000"}) {}
};

// A sample server that lets a frame take ten minutes: a reply that a client leaves unread stays
// pending for the whole test, however slowly a loaded machine runs the calls beside it.
struct patient_server_fixture : server_fixture {
    patient_server_fixture() : server_fixture({"frame-time-ms=600000"}) {}
};

// A class object of this process that makes nothing; it counts the references it is given and
// the creation requests.
struct local_class_object : IClassFactory {
    ULONG references = 1;
    int creations = 0;
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr;
        if (*object == nullptr) return E_NOINTERFACE;
        ++references;
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override {
        ++creations;
        return E_NOTIMPL;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A raw connection to a socket path, for frames no proxy would send.
struct raw_connection {
    int descriptor = -1;
    explicit raw_connection(const std::string& path) {
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        BOOST_REQUIRE(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    }
    ~raw_connection() { ::close(descriptor); }
    void send(const std::string& bytes) {
        BOOST_REQUIRE(::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(bytes.size()));
    }
    // Sends what the peer takes; a peer that has closed takes nothing.
    void offer(const std::string& bytes) { (void)!::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Whether the peer closes the connection within the time given, ten seconds unless told
    // (everything it sent is skipped).
    bool closed_by_peer(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        char buffer[4096];
        const auto deadline = clock::now() + within;
        do {
            pollfd watched = {descriptor, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (::poll(&watched, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 100)))) <= 0)
                continue;
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        } while (clock::now() < deadline);
        return false;
    }
    // Whether the peer hangs up within the time given, without reading what it sent.
    bool hung_up_within(std::chrono::milliseconds within) {
        pollfd watched = {descriptor, POLLRDHUP, 0};
        return ::poll(&watched, 1, static_cast<int>(within.count())) > 0 &&
               (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    // One reply frame's payload, read for at most ten seconds.
    std::string reply() {
        std::string bytes;
        std::size_t need = 4;
        const auto deadline = clock::now() + std::chrono::seconds(10);
        while (bytes.size() < need && clock::now() < deadline) {
            pollfd watched = {descriptor, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0) continue;
            char byte;
            if (::recv(descriptor, &byte, 1, 0) != 1) break;
            bytes += byte;
            if (bytes.size() == 4) {
                const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
                need = 4 + (head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24));
            }
        }
        return bytes.size() >= 4 ? bytes.substr(4) : std::string();
    }
};

std::string frame_of(pal::com_remote::wire_writer& writer) {
    return writer.frame();
}

// The length in front of a frame.
std::string frame_head(std::uint32_t length) {
    std::string head(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) head[i] = static_cast<char>(length >> (8 * i));
    return head;
}

// An array of two BSTRs whose descriptor now announces a third the storage lacks.
SAFEARRAY* overstated_array() {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    array->rgsabound[0].cElements = 3;
    return array;
}

void destroy_overstated(SAFEARRAY* array) {
    array->rgsabound[0].cElements = 2;
    SafeArrayDestroy(array);
}

std::string create_frame() {
    pal::com_remote::wire_writer writer;
    writer.u8(pal::com_remote::create_request);
    writer.guid(IID_IUnknown);
    return frame_of(writer);
}

pal::com_remote::object_out no_objects = [](IUnknown*, std::uint32_t&) { return E_FAIL; };
pal::com_remote::object_in no_numbers = [](std::uint32_t, VARTYPE, IUnknown*&) { return E_FAIL; };

// An invocation of Echo on object 1 of a fresh connection.
std::string echo_frame(const std::wstring& text) {
    pal::com_remote::wire_writer writer;
    writer.u8(pal::com_remote::invoke_request);
    writer.u32(1);
    writer.u32(1);
    writer.u16(DISPATCH_METHOD);
    writer.u32(1);
    bstr value(text);
    VARIANT argument;
    argument.vt = VT_BSTR;
    argument.bstrVal = value.text;
    writer.variant(argument, no_objects);
    return frame_of(writer);
}

// ---- VARIANT values ----

SAFEARRAY* text_array(LONG lower, const std::vector<std::wstring>& texts) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, lower, static_cast<ULONG>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        LONG index = lower + static_cast<LONG>(i);
        bstr text(texts[i]);
        SafeArrayPutElement(array, &index, text.text);
    }
    return array;
}

bool same_variant(const VARIANT& a, const VARIANT& b);

bool same_array(SAFEARRAY* a, SAFEARRAY* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->cDims != b->cDims) return false;
    std::size_t count = 1;
    for (USHORT d = 0; d < a->cDims; ++d) {
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements ||
            a->rgsabound[d].lLbound != b->rgsabound[d].lLbound)
            return false;
        count *= a->rgsabound[d].cElements;
    }
    VARTYPE type = VT_EMPTY, other = VT_EMPTY;
    SafeArrayGetVartype(a, &type);
    SafeArrayGetVartype(b, &other);
    if (type != other) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (type == VT_BSTR) {
            BSTR x = static_cast<BSTR*>(a->pvData)[i], y = static_cast<BSTR*>(b->pvData)[i];
            if ((x == nullptr) != (y == nullptr) || SysStringLen(x) != SysStringLen(y) ||
                std::wmemcmp(x == nullptr ? L"" : x, y == nullptr ? L"" : y, SysStringLen(x)) != 0)
                return false;
        } else if (type == VT_VARIANT) {
            if (!same_variant(static_cast<VARIANT*>(a->pvData)[i], static_cast<VARIANT*>(b->pvData)[i])) return false;
        } else if (std::memcmp(static_cast<char*>(a->pvData) + i * a->cbElements,
                               static_cast<char*>(b->pvData) + i * b->cbElements, a->cbElements) != 0) {
            return false;
        }
    }
    return true;
}

bool same_variant(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt & VT_ARRAY) return same_array(a.parray, b.parray);
    switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_BSTR:
        return (a.bstrVal == nullptr) == (b.bstrVal == nullptr) && SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
               std::wmemcmp(a.bstrVal == nullptr ? L"" : a.bstrVal, b.bstrVal == nullptr ? L"" : b.bstrVal,
                            SysStringLen(a.bstrVal)) == 0;
    case VT_R8: return a.dblVal == b.dblVal;
    case VT_R4: return a.fltVal == b.fltVal;
    case VT_BOOL: return a.boolVal == b.boolVal;
    case VT_I2:
    case VT_UI2: return a.iVal == b.iVal;
    case VT_I1:
    case VT_UI1: return a.bVal == b.bVal;
    default: return a.lVal == b.lVal;
    }
}

struct variant_case {
    const char* name;
    std::function<void(VARIANT&)> make;
};

const std::vector<variant_case>& variant_cases() {
    static const std::vector<variant_case> cases = {
        {"empty", [](VARIANT& v) { v.vt = VT_EMPTY; }},
        {"null", [](VARIANT& v) { v.vt = VT_NULL; }},
        {"long", [](VARIANT& v) { v.vt = VT_I4, v.lVal = -123456789; }},
        {"int", [](VARIANT& v) { v.vt = VT_INT, v.intVal = 2147483647; }},
        {"short", [](VARIANT& v) { v.vt = VT_I2, v.iVal = -2; }},
        {"byte", [](VARIANT& v) { v.vt = VT_UI1, v.bVal = 0xFE; }},
        {"error", [](VARIANT& v) { v.vt = VT_ERROR, v.scode = E_FAIL; }},
        {"true", [](VARIANT& v) { v.vt = VT_BOOL, v.boolVal = VARIANT_TRUE; }},
        {"false", [](VARIANT& v) { v.vt = VT_BOOL, v.boolVal = VARIANT_FALSE; }},
        {"double", [](VARIANT& v) { v.vt = VT_R8, v.dblVal = -0.1; }},
        {"float", [](VARIANT& v) { v.vt = VT_R4, v.fltVal = 3.5f; }},
        {"text with NUL, control and non-ASCII units",
         [](VARIANT& v) {
             const wchar_t units[] = {L'a', 0, 0x1B, 0xE9, 0xD83D, 0xDE00, L'z'};
             v.vt = VT_BSTR, v.bstrVal = SysAllocStringLen(units, 7);
         }},
        {"empty text", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = SysAllocStringLen(nullptr, 0); }},
        {"null text", [](VARIANT& v) { v.vt = VT_BSTR, v.bstrVal = nullptr; }},
        {"array of text from 1",
         [](VARIANT& v) {
             v.vt = VT_ARRAY | VT_BSTR, v.parray = text_array(1, {L"one", L"", L"three"});
         }},
        {"empty array of text", [](VARIANT& v) { v.vt = VT_ARRAY | VT_BSTR, v.parray = text_array(0, {}); }},
        {"array of variants holding an array",
         [](VARIANT& v) {
             SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
             VARIANT* items = static_cast<VARIANT*>(array->pvData);
             items[0].vt = VT_I4, items[0].lVal = 7;
             items[1].vt = VT_ARRAY | VT_BSTR, items[1].parray = text_array(0, {L"inner"});
             v.vt = VT_ARRAY | VT_VARIANT, v.parray = array;
         }},
    };
    return cases;
}

}  // namespace

// A server of user 1000 whose socket has the group 4242 serves its own user and the accounts of the
// group, by their group or one of their further groups; a client of user 1000 in a folder of user
// 3000 talks to its own server and the folder's account's, and to no other account of the group.
BOOST_AUTO_TEST_CASE(peers_of_the_same_user_or_the_sockets_group_only) {
    const struct {
        uid_t peer_uid;
        gid_t peer_gid;
        std::vector<gid_t> peer_groups;
        bool allowed;
    } clients[] = {
        {1000, 1000, {}, true},  {1000, 50, {}, true},         {2000, 4242, {}, true}, {2000, 50, {7, 4242}, true},
        {2000, 1000, {}, false}, {2000, 50, {7, 1000}, false}, {0, 0, {}, false},
    };
    for (const auto& c : clients)
        BOOST_TEST(pal::com_remote::client_allowed(c.peer_uid, c.peer_gid, c.peer_groups, 1000, 4242) == c.allowed,
                   "client " << c.peer_uid << ":" << c.peer_gid << " in " << c.peer_groups.size() << " more groups");
    const struct {
        uid_t server_uid;
        bool trusted;
    } servers[] = {{1000, true}, {3000, true}, {2000, false}, {0, false}};
    for (const auto& c : servers)
        BOOST_TEST(pal::com_remote::server_trusted(c.server_uid, 1000, 3000) == c.trusted, "server " << c.server_uid);
}

BOOST_AUTO_TEST_CASE(values_that_do_not_read_fail_whole) {
    // Every cut of a good value fails, and so do counts the bytes cannot hold.
    VARIANT value;
    VariantInit(&value);
    variant_cases().back().make(value);
    pal::com_remote::wire_writer writer;
    BOOST_REQUIRE(writer.variant(value, no_objects) == S_OK);
    VariantClear(&value);
    const std::string whole = writer.bytes.substr(4);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        pal::com_remote::wire_reader reader(whole.data(), cut);
        VARIANT read;
        BOOST_TEST(!reader.variant(read, no_numbers), "cut at " << cut);
        BOOST_TEST(read.vt == VT_EMPTY);
    }
    const struct {
        const char* name;
        std::string bytes;
    } hostile[] = {
        {"unknown type", std::string("\x63\x00", 2)},
        {"by-reference type", std::string("\x03\x40\x01\x00\x00\x00", 6)},
        {"text longer than the bytes", std::string("\x08\x00\xFF\xFF\xFF\x7F", 6)},
        {"array of 2^31 elements", std::string("\x08\x20\x01\x00\x00\x00\x00\x80\x00\x00\x00\x00", 12)},
        {"array of 65536 x 65536 elements",
         std::string("\x03\x20\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00", 20)},
        {"array of interfaces", std::string("\x09\x20\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16)},
        {"an object number nobody gave", std::string("\x09\x00\x05\x00\x00\x00", 6)},
        {"two texts from index 0x7FFFFFFF, the second beyond what an index holds",
         std::string("\x08\x20\x01\x00\x02\x00\x00\x00\xFF\xFF\xFF\x7F\x00\x00\x00\x00\x00\x00\x00\x00", 20)},
    };
    for (const auto& c : hostile) {
        pal::com_remote::wire_reader reader(c.bytes.data(), c.bytes.size());
        VARIANT read;
        BOOST_TEST(!reader.variant(read, no_numbers), c.name);
    }
    // Arrays of variants nested deeper than a frame may hold.
    std::string nested;
    for (int depth = 0; depth < 12; ++depth)
        nested += std::string("\x0C\x20\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00", 12);
    nested += std::string("\x00\x00", 2);
    pal::com_remote::wire_reader reader(nested.data(), nested.size());
    VARIANT read;
    BOOST_TEST(!reader.variant(read, no_numbers));
}

BOOST_AUTO_TEST_CASE(arrays_that_announce_more_than_they_hold_are_not_written) {
    SAFEARRAY* overstated = overstated_array();
    SAFEARRAY* holding = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* inner = static_cast<VARIANT*>(holding->pvData);
    inner->vt = VT_ARRAY | VT_BSTR;
    inner->parray = overstated;
    const struct {
        const char* name;
        VARTYPE type;
        SAFEARRAY* array;
    } cases[] = {{"an array of texts", VT_ARRAY | VT_BSTR, overstated},
                 {"an array of variants holding one", VT_ARRAY | VT_VARIANT, holding}};
    for (const auto& c : cases) {
        VARIANT value;
        value.vt = c.type;
        value.parray = c.array;
        pal::com_remote::wire_writer writer;
        BOOST_TEST(writer.variant(value, no_objects) == E_INVALIDARG, c.name);
    }
    inner->vt = VT_EMPTY;
    SafeArrayDestroy(holding);
    destroy_overstated(overstated);
}

BOOST_FIXTURE_TEST_CASE(calls_with_each_argument_kind, server_fixture) {
    for (const variant_case& c : variant_cases()) {
        VARIANT sent, back;
        VariantInit(&sent);
        VariantInit(&back);
        c.make(sent);
        BOOST_TEST(sample->Mirror(sent, &back) == S_OK, c.name);
        BOOST_TEST(same_variant(sent, back), c.name);
        VariantClear(&sent);
        VariantClear(&back);
    }
    // Typed parameters: text and integers.
    bstr text(std::wstring(L"caf\u00e9\0x", 6));
    bstr echoed;
    BOOST_TEST(sample->Echo(text.text, &echoed.text) == S_OK);
    BOOST_TEST(echoed.value() == text.value());
    LONG sum = 0;
    BOOST_TEST(sample->Add(-7, 2147483640, &sum) == S_OK);
    BOOST_TEST(sum == 2147483633);

    // Late-bound through IDispatch: names looked up, arguments converted by the server.
    IDispatch* dispatch = nullptr;
    BOOST_REQUIRE(sample->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) == S_OK);
    wchar_t add_name[] = L"add";
    LPOLESTR names[] = {add_name};
    DISPID add = 0;
    BOOST_TEST(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &add) == S_OK);
    BOOST_TEST(add == 2);
    VARIANT arguments[2];
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = SysAllocString(L" 40 ");
    arguments[0].vt = VT_I2;
    arguments[0].iVal = 2;
    DISPPARAMS params = {arguments, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    BOOST_TEST(dispatch->Invoke(add, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                nullptr) == S_OK);
    BOOST_TEST(result.vt == VT_I4);
    BOOST_TEST(result.lVal == 42);
    VariantClear(&arguments[1]);
    dispatch->Release();
}

BOOST_FIXTURE_TEST_CASE(failures_of_the_server_come_back_as_they_were, server_fixture) {
    const HRESULT codes[] = {PAL_HRESULT(0x80041234u), E_ACCESSDENIED, S_FALSE, DISP_E_EXCEPTION};
    for (HRESULT code : codes) BOOST_TEST(sample->Fail(code) == code);

    IDispatch* dispatch = nullptr;
    BOOST_REQUIRE(sample->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) == S_OK);
    VARIANT arguments[2];
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = SysAllocString(L"no number");
    arguments[0].vt = VT_I4;
    arguments[0].lVal = 1;
    const struct {
        const char* name;
        DISPID id;
        UINT count;
        HRESULT expected;
        UINT argument_error;
    } cases[] = {
        {"text that is no number", 2, 2, DISP_E_TYPEMISMATCH, 1},
        {"too few arguments", 2, 1, DISP_E_BADPARAMCOUNT, 99},
        {"no such member", 77, 0, DISP_E_MEMBERNOTFOUND, 99},
    };
    for (const auto& c : cases) {
        DISPPARAMS params = {c.count == 1 ? &arguments[1] : arguments, nullptr, c.count, 0};
        VARIANT result;
        UINT argument_error = 99;
        BOOST_TEST(dispatch->Invoke(c.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                    &argument_error) == c.expected,
                   c.name);
        BOOST_TEST(argument_error == c.argument_error, c.name);
    }
    VariantClear(&arguments[1]);
    dispatch->Release();
}

BOOST_FIXTURE_TEST_CASE(objects_travel_as_references, server_fixture) {
    BOOST_TEST(live_objects() == 1);
    bstr name(L"first");
    IRemoteChild* child = nullptr;
    BOOST_REQUIRE(sample->Child(name.text, &child) == S_OK);
    BOOST_REQUIRE(child != nullptr);
    BOOST_TEST(live_objects() == 2);
    bstr got;
    BOOST_TEST(child->Name(&got.text) == S_OK);
    BOOST_TEST(got.value() == L"first");

    // Back to the server as an argument: it meets its own object.
    VARIANT reference;
    reference.vt = VT_DISPATCH;
    reference.pdispVal = child;
    bstr through;
    BOOST_TEST(sample->NameOf(reference, &through.text) == S_OK);
    BOOST_TEST(through.value() == L"first");

    // Another interface of the same object, typed from the table; and ones it lacks.
    IRemoteSample2* second = nullptr;
    BOOST_REQUIRE(sample->QueryInterface(IID_IRemoteSample2, reinterpret_cast<void**>(&second)) == S_OK);
    bstr twice;
    BOOST_TEST(second->Twice(name.text, &twice.text) == S_OK);
    BOOST_TEST(twice.value() == L"firstfirst");
    LONG sum = 0;
    BOOST_TEST(second->Add(1, 2, &sum) == S_OK);
    BOOST_TEST(sum == 3);
    second->Release();
    void* object = nullptr;
    BOOST_TEST(child->QueryInterface(IID_IRemoteSample, &object) == E_NOINTERFACE);
    BOOST_TEST(object == nullptr);
    BOOST_TEST(sample->QueryInterface(IID_IClassFactory, &object) == E_NOINTERFACE);

    // An object of this process does not go across.
    reference.pdispVal = reinterpret_cast<IDispatch*>(sample);
    IUnknown* local = nullptr;
    IClassFactory* factory = nullptr;
    BOOST_REQUIRE(CoGetClassObject(CLSID_RemoteSample, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)) == S_OK);
    local = factory;
    reference.vt = VT_UNKNOWN;
    reference.punkVal = local;
    bstr refused;
    BOOST_TEST(sample->NameOf(reference, &refused.text) == DISP_E_TYPEMISMATCH);
    BOOST_TEST(refused.text == nullptr);
    factory->Release();

    child->Release();
    BOOST_TEST(live_objects() == 1);
}

BOOST_FIXTURE_TEST_CASE(calls_run_in_the_server_loop_one_at_a_time, server_fixture) {
    LONG on_loop = 0;
    BOOST_TEST(sample->OnLoopThread(&on_loop) == S_OK);
    BOOST_TEST(on_loop == 1);
    // Two clients calling at once: each call is answered whole.
    IRemoteSample* other = create<IRemoteSample>(CLSCTX_LOCAL_SERVER);
    BOOST_REQUIRE(other != nullptr);
    std::atomic<int> wrong{0};
    std::thread caller([&] {
        for (int i = 0; i < 200; ++i) {
            LONG sum = 0;
            if (other->Add(i, 1, &sum) != S_OK || sum != i + 1) ++wrong;
        }
    });
    for (int i = 0; i < 200; ++i) {
        LONG sum = 0;
        if (sample->Add(i, 2, &sum) != S_OK || sum != i + 2) ++wrong;
    }
    caller.join();
    BOOST_TEST(wrong == 0);
    other->Release();
}

BOOST_FIXTURE_TEST_CASE(activation_starts_the_registered_program, com_fixture) {
    // Nothing registered, nothing running.
    BOOST_TEST(create<IRemoteSample>(CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG) == nullptr);

    const std::string key = "CLSID\\" + pal::guid_to_string(CLSID_RemoteSample) + "\\LocalServer32";
    auto register_command = [&key](const std::string& command) {
        HKEY opened = nullptr;
        BOOST_REQUIRE(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                                      nullptr) == 0);
        BOOST_REQUIRE(RegSetValueExA(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                     static_cast<DWORD>(command.size() + 1)) == 0);
        RegCloseKey(opened);
    };
    const std::string helper = PAL_COM_HELPER;
    const std::string pid_file = objects.root + "/silent.pid";
    // A start that cannot succeed fails at once; one that never publishes its class, once the
    // start's time has passed, and soon after.
    const long start_bound_ms = 5000;
    ::setenv("PAL_COM_START_TIMEOUT_MS", std::to_string(start_bound_ms).c_str(), 1);
    const struct {
        const char* name;
        std::string command;
        long earliest_ms;
        long latest_ms;
    } failures[] = {
        {"a program that does not exist", "\"" + objects.root + "/no such program\"", 0, 3000},
        {"a program that ends at once", "\"" + helper + "\" quit", 0, 3000},
        {"a program that never publishes the class", "\"" + helper + "\" silent \"" + pid_file + "\"", start_bound_ms,
         start_bound_ms + 20000},
    };
    for (const auto& c : failures) {
        register_command(c.command);
        const auto started = clock::now();
        BOOST_TEST(create<IRemoteSample>(CLSCTX_LOCAL_SERVER, CO_E_SERVER_EXEC_FAILURE) == nullptr, c.name);
        const long took =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count());
        BOOST_TEST(took >= c.earliest_ms, c.name);
        BOOST_TEST(took < c.latest_ms, c.name);
    }
    std::ifstream silent(pid_file);
    pid_t silent_pid = 0;
    BOOST_TEST(static_cast<bool>(silent >> silent_pid));
    end_process(silent_pid);
    ::unsetenv("PAL_COM_START_TIMEOUT_MS");

    // The remote-server context on this machine, as a client names it.
    register_command("\"" + helper + "\" activated");
    wchar_t localhost[] = L"localhost";
    COSERVERINFO server = {0, localhost, nullptr, 0};
    IClassFactory* factory = nullptr;
    BOOST_REQUIRE(CoGetClassObject(CLSID_RemoteSample, CLSCTX_REMOTE_SERVER, &server, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)) == S_OK);
    IUnknown* unknown = nullptr;
    BOOST_REQUIRE(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)) == S_OK);
    factory->Release();
    IRemoteSample* sample = nullptr;
    BOOST_REQUIRE(unknown->QueryInterface(IID_IRemoteSample, reinterpret_cast<void**>(&sample)) == S_OK);
    unknown->Release();
    LONG pid = 0;
    BOOST_TEST(sample->ProcessId(&pid) == S_OK);
    bstr arguments;
    BOOST_TEST(sample->Arguments(&arguments.text) == S_OK);
    BOOST_TEST(arguments.value() == L"activated -Embedding");

    // A second client finds the running server.
    IRemoteSample* second = create<IRemoteSample>(CLSCTX_LOCAL_SERVER);
    LONG second_pid = 0;
    if (second != nullptr) {
        BOOST_TEST(second->ProcessId(&second_pid) == S_OK);
        second->Release();
    }
    BOOST_TEST(second_pid == pid);

    wchar_t elsewhere[] = L"server.example";
    server.pwszName = elsewhere;
    BOOST_TEST(CoGetClassObject(CLSID_RemoteSample, CLSCTX_REMOTE_SERVER, &server, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)) == HRESULT_FROM_WIN32(1722u));
    sample->Release();
    end_process(pid);
}

BOOST_FIXTURE_TEST_CASE(a_server_that_dies_mid_call_disconnects, server_fixture) {
    bstr name(L"kept");
    IRemoteChild* child = nullptr;
    BOOST_REQUIRE(sample->Child(name.text, &child) == S_OK);
    BOOST_TEST(sample->Die(7) == RPC_E_DISCONNECTED);
    BOOST_TEST(server.exit_status() == 7);
    bstr echoed;
    BOOST_TEST(sample->Echo(name.text, &echoed.text) == RPC_E_DISCONNECTED);
    BOOST_TEST(echoed.text == nullptr);
    BOOST_TEST(child->Name(&echoed.text) == RPC_E_DISCONNECTED);
    child->Release();
    // Nobody serves the class now, and none is registered.
    BOOST_TEST(create<IRemoteSample>(CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG) == nullptr);
}

BOOST_FIXTURE_TEST_CASE(a_client_that_dies_has_its_objects_released, server_fixture) {
    BOOST_TEST(live_objects() == 1);
    child_process client({PAL_COM_HELPER, "client", "3"});
    BOOST_REQUIRE(client.line() == "ready");
    BOOST_TEST(live_objects() == 5);
    client.kill();
    BOOST_TEST(eventually([&] { return live_objects() == 1; }));
}

BOOST_FIXTURE_TEST_CASE(frames_that_do_not_read_end_their_client_only, server_fixture) {
    std::string garbage_invoke = echo_frame(L"x");
    garbage_invoke[garbage_invoke.size() - 3] = '\x7F';  // the text's length runs past the frame
    const struct {
        const char* name;
        std::string bytes;
        bool closed;
    } cases[] = {
        {"a length beyond the largest frame", std::string("\xFF\xFF\xFF\x7F", 4) + std::string(64, 'x'), true},
        {"a frame of 65 MiB announced", std::string("\x00\x00\x10\x04", 4), true},
        {"a frame of 8 MiB announced", frame_head(8u << 20) + std::string(64, 'x'), true},
        {"a frame one byte longer than the largest",
         frame_head(static_cast<std::uint32_t>(pal::com_remote::max_frame + 1)) + std::string(64, 'x'), true},
        {"an empty frame", std::string("\x00\x00\x00\x00", 4), true},
        {"an unknown request", std::string("\x01\x00\x00\x00\x63", 5), true},
        {"a creation request cut short", std::string("\x03\x00\x00\x00\x01\x00\x00", 7), true},
        {"an invocation whose text runs past the frame", create_frame() + garbage_invoke, true},
        {"a connection closed at once", std::string(), false},
        {"half a frame, then closed", std::string("\x10\x00\x00\x00\x04\x01", 6), false},
    };
    for (const auto& c : cases) {
        raw_connection raw(socket_of(CLSID_RemoteSample));
        if (!c.bytes.empty()) raw.send(c.bytes);
        if (c.closed) BOOST_TEST(raw.closed_by_peer(), c.name);
    }
    // The server goes on serving, and holds nothing for the clients that went.
    bstr text(L"still here");
    bstr echoed;
    BOOST_TEST(sample->Echo(text.text, &echoed.text) == S_OK);
    BOOST_TEST(echoed.value() == L"still here");
    BOOST_TEST(eventually([&] { return live_objects() == 1; }));
}

// Clients that pause, then send a request and their close together, get their reply and then
// the server's close; the server keeps no descriptor and no object of theirs, and answers the
// next call at once.
BOOST_FIXTURE_TEST_CASE(clients_whose_request_comes_with_their_close_are_answered_and_closed, server_fixture) {
    const int before = descriptors_of(server.pid);
    BOOST_REQUIRE(before > 0);
    const int count = 20;
    int answered_and_closed = 0;
    for (int i = 0; i < count; ++i) {
        raw_connection raw(socket_of(CLSID_RemoteSample));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        raw.send(create_frame());
        BOOST_REQUIRE_EQUAL(::shutdown(raw.descriptor, SHUT_WR), 0);
        const std::string reply = raw.reply();
        if (reply.size() == 8 && raw.closed_by_peer()) ++answered_and_closed;
    }
    BOOST_TEST(answered_and_closed == count);
    BOOST_TEST(eventually([&] { return descriptors_of(server.pid) == before; }),
               "descriptors " << descriptors_of(server.pid) << ", before " << before);
    BOOST_TEST(eventually([&] { return live_objects() == 1; }));

    const auto asked = clock::now();
    bstr text(L"next");
    bstr echoed;
    BOOST_TEST(sample->Echo(text.text, &echoed.text) == S_OK);
    BOOST_TEST(echoed.value() == L"next");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - asked).count();
    BOOST_TEST(waited < 2000, "answered after " << waited << " ms");
}

// Clients that connect while the server has no descriptor left wait in the socket's queue,
// neither served nor closed; once descriptors are free again they are answered. A second famine
// after the first has passed is met the same way, and the client served all along still is.
BOOST_FIXTURE_TEST_CASE(clients_that_come_while_the_server_lacks_descriptors_are_answered_once_it_has_them,
                        server_fixture) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime in the server needs descriptors of its own for its checks; without
    // any it reports errors that are not there and ends the server.
    BOOST_TEST_MESSAGE("skipped under the sanitizers: they cannot run without descriptors");
    return;
#endif
    rlimit usual{};
    BOOST_REQUIRE(::prlimit(server.pid, RLIMIT_NOFILE, nullptr, &usual) == 0);
    for (const char* famine : {"first famine", "second famine, after the first has passed"}) {
        BOOST_TEST_CONTEXT(famine) {
            rlimit none = usual;
            none.rlim_cur = 0;
            BOOST_REQUIRE(::prlimit(server.pid, RLIMIT_NOFILE, &none, nullptr) == 0);
            raw_connection waiting(socket_of(CLSID_RemoteSample));
            waiting.send(create_frame());
            pollfd watched = {waiting.descriptor, POLLIN, 0};
            const int came = ::poll(&watched, 1, 300);
            BOOST_REQUIRE(::prlimit(server.pid, RLIMIT_NOFILE, &usual, nullptr) == 0);
            BOOST_TEST(came == 0, "the server answered or closed without a descriptor for the connection");
            BOOST_TEST(waiting.reply().size() == 8u);
        }
    }
    LONG sum = 0;
    BOOST_TEST(sample->Add(2, 3, &sum) == S_OK);
    BOOST_TEST(sum == 5);
}

BOOST_FIXTURE_TEST_CASE(a_client_that_stops_reading_holds_up_no_one_else, patient_server_fixture) {
    // A call held up behind the stalled client fails within the test's time; a loaded machine
    // under ThreadSanitizer has taken more than 20 s for the large call that does get through.
    ::setenv("PAL_COM_CALL_TIMEOUT_MS", "90000", 1);
    raw_connection raw(socket_of(CLSID_RemoteSample));
    raw.send(create_frame());
    BOOST_REQUIRE(raw.reply().size() == 8);
    // Many large calls whose replies the client never reads.
    const std::string large = echo_frame(std::wstring(1 << 20, L'q'));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int i = 0; i < 32 && !stop; ++i) {
            std::size_t at = 0;
            while (at < large.size() && !stop) {
                pollfd watched = {raw.descriptor, POLLOUT, 0};
                if (::poll(&watched, 1, 50) <= 0) continue;
                const ssize_t sent =
                    ::send(raw.descriptor, large.data() + at, large.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0)
                    at += static_cast<std::size_t>(sent);
                else if (sent < 0 && errno != EAGAIN)
                    return;
            }
        }
    });
    // One message as large as a frame may be, from a client that reads, while the other does not.
    bstr huge(std::wstring(pal::com_remote::max_frame / 2 - 64, L'h'));
    bstr echoed;
    BOOST_TEST(sample->Echo(huge.text, &echoed.text) == S_OK);
    BOOST_TEST(SysStringLen(echoed.text) == SysStringLen(huge.text));
    BOOST_TEST(live_objects() == 2);
    stop = true;
    flood.join();
    ::shutdown(raw.descriptor, SHUT_RDWR);
    BOOST_TEST(eventually([&] { return live_objects() == 1; }));
    ::unsetenv("PAL_COM_CALL_TIMEOUT_MS");
}

namespace {

// A server of this test's own on a class's socket path, which misbehaves as told: it answers
// the creation request or not, then reads no more.
class false_server {
public:
    enum behaviour {
        close_at_once,
        never_answer,
        oversized_reply,
        answer_then_stop_reading,
        answer_in_pieces,
        answer_past_the_frame
    };

    false_server(const std::string& path, behaviour how) : how_(how) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::mkdir(pal::object_folder().c_str(), 0700);
        BOOST_REQUIRE(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        BOOST_REQUIRE(::listen(listener_, 4) == 0);
        thread_ = std::thread([this] { run(); });
    }
    ~false_server() {
        stop_ = true;
        thread_.join();
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }

private:
    void run() {
        pollfd watched = {listener_, POLLIN, 0};
        while (!stop_ && ::poll(&watched, 1, 50) <= 0) {}
        if (stop_) return;
        client_ = ::accept(listener_, nullptr, nullptr);
        if (how_ == close_at_once) {
            ::close(client_);
            client_ = -1;
            return;
        }
        if (how_ == never_answer) return;
        // Reads the creation request (21 bytes), then answers it.
        char request[21];
        std::size_t got = 0;
        while (got < sizeof request && !stop_) {
            pollfd readable = {client_, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(client_, request + got, sizeof request - got, 0);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
        }
        std::string reply = how_ == oversized_reply
                                ? std::string("\xFF\xFF\xFF\xFF", 4)
                                : std::string("\x08\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00", 12);
        if (how_ == answer_past_the_frame) reply += std::string("\x08\x00\x00\x00", 4);
        if (how_ != answer_in_pieces) {
            (void)!::send(client_, reply.data(), reply.size(), MSG_NOSIGNAL);
            return;
        }
        // A byte at a time, the length split too, each a moment after the last.
        for (char byte : reply) {
            (void)!::send(client_, &byte, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    behaviour how_;
    int listener_ = -1;
    int client_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(servers_that_stop_reading_or_answer_wrongly, com_fixture) {
    ::setenv("PAL_COM_CALL_TIMEOUT_MS", "300", 1);
    const struct {
        const char* name;
        false_server::behaviour how;
        HRESULT creation;
        HRESULT huge_call;
    } cases[] = {
        {"closes at once", false_server::close_at_once, RPC_E_DISCONNECTED, S_OK},
        {"never answers", false_server::never_answer, RPC_E_TIMEOUT, S_OK},
        {"answers with a frame beyond the largest", false_server::oversized_reply, RPC_E_INVALID_DATAPACKET, S_OK},
        {"answers, then stops reading", false_server::answer_then_stop_reading, S_OK, RPC_E_TIMEOUT},
        {"answers a byte at a time, then stops reading", false_server::answer_in_pieces, S_OK, RPC_E_TIMEOUT},
        {"answers with bytes past the reply", false_server::answer_past_the_frame, RPC_E_INVALID_DATAPACKET, S_OK},
    };
    // A call that times out does so once its time (300 ms) has passed, and soon after (its waits
    // count whole milliseconds, so it may end one or two of them early).
    const auto timed_out_in_time = [](clock::time_point started, const char* name) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - started).count();
        BOOST_TEST(took >= 290, name << ": " << took << " ms");
        BOOST_TEST(took < 10000, name << ": " << took << " ms");
    };
    for (const auto& c : cases) {
        false_server server(socket_of(CLSID_RemoteSample), c.how);
        auto started = clock::now();
        IRemoteSample* sample = create<IRemoteSample>(CLSCTX_LOCAL_SERVER, c.creation);
        BOOST_TEST((sample != nullptr) == SUCCEEDED(c.creation), c.name);
        if (c.creation == RPC_E_TIMEOUT) timed_out_in_time(started, c.name);
        if (sample != nullptr) {
            bstr huge(std::wstring(pal::com_remote::max_frame / 2 - 64, L'h'));
            bstr echoed;
            started = clock::now();
            BOOST_TEST(sample->Echo(huge.text, &echoed.text) == c.huge_call, c.name);
            if (c.huge_call == RPC_E_TIMEOUT) timed_out_in_time(started, c.name);
            BOOST_TEST(sample->Echo(huge.text, &echoed.text) == RPC_E_DISCONNECTED, c.name);
            sample->Release();
        }
        ::unlink(socket_of(CLSID_RemoteSample).c_str());
    }
    ::unsetenv("PAL_COM_CALL_TIMEOUT_MS");
}

BOOST_FIXTURE_TEST_CASE(other_accounts_are_refused_both_ways, server_fixture) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("another account needs root to become; skipped");
        return;
    }
    // Let the other account reach the socket past the file modes, so only the credential check
    // stands in its way.
    ::chmod(objects.root.c_str(), 0755);
    ::chmod(objects.folder.c_str(), 01777);
    ::chmod(socket_of(CLSID_RemoteSample).c_str(), 0666);
    child_process foreign_client({PAL_COM_HELPER, "foreign-client", socket_of(CLSID_RemoteSample)});
    BOOST_TEST(foreign_client.exit_status() == 0);
    BOOST_TEST(live_objects() == 1);

    // A server of another account on a class's socket is not spoken to.
    child_process foreign_server({PAL_COM_HELPER, "foreign-server", socket_of(CLSID_Elsewhere)});
    BOOST_REQUIRE(foreign_server.line() == "ready");
    // The folder as the layer wants it again, so only the credential check refuses.
    ::chmod(objects.folder.c_str(), 01770);
    IUnknown* object = nullptr;
    BOOST_TEST(CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&object)) == E_ACCESSDENIED);
    BOOST_TEST(object == nullptr);
}

// In a folder of the service's account shared with a group (as the service's runtime folder is,
// or root's folder given a group of the service's own), a client of another account of the group
// is served by the service's server, and talks to no server of a third account of the group that
// put its socket there; an account outside the group is refused by the folder or the socket. A
// refused client says so in one line, with the folder and what lets it in.
BOOST_FIXTURE_TEST_CASE(a_client_of_the_folders_group_talks_to_the_folders_account_alone, com_fixture) {
    if (::geteuid() != 0) {
        BOOST_TEST_MESSAGE("other accounts need root to become; skipped");
        return;
    }
    const gid_t group = 4242;
    const std::string member = "as=65534:65534:4242";
    const std::string outsider = "as=65534:65534";
    ::chmod(objects.root.c_str(), 0755);
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0 && ::chmod(objects.folder.c_str(), 01770) == 0);
    const std::string socket = "com-" + pal::guid_to_string(CLSID_RemoteSample);
    const std::string remedy =
        "a renderer or COM client of another account reaches the service's objects when its account joins the object "
        "folder's group, gid 4242 (it has no name yet: addgroup --gid 4242 NAME), and PAL_OBJECT_DIR names that "
        "folder";
    const std::string served = "created 0x00000000\nadded 5\n";
    const std::string denied = "created 0x80070005\n";
    const std::string socket_refused =
        "Named objects refused: the COM server's socket " + socket + " in the object folder " + objects.folder + " ";
    const struct {
        const char* name;
        uid_t folder_account;  // the daemon account stands for the service's; root for root's
        std::string server, client;
        std::string outcome;  // what the client says
        std::string said;     // on the error stream
    } rows[] = {
        {"a member, the service's server", 1, "as=1:1:4242", member, served, ""},
        {"a member, a third account's server", 1, "as=4243:4243:4242", member, denied,
         socket_refused + "is served by another account (uid 4243) than this one and the folder's; end that server, "
                          "or name the service's object folder in PAL_OBJECT_DIR\n"},
        {"outside the group, the service's server", 1, "as=1:1:4242", outsider, denied,
         "Named objects refused: the object folder " + objects.folder + " belongs to another account (uid 1); " +
             remedy + "\n"},
        {"a member, root's server", 0, "as=0:0", member, served, ""},
        {"outside the group, root's server", 0, "as=0:0", outsider, denied,
         socket_refused + "denies this account access; " + remedy + "\n"},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_REQUIRE(::chown(objects.folder.c_str(), row.folder_account, group) == 0);
            child_process server({PAL_COM_HELPER, row.server, "serve"});
            BOOST_REQUIRE(eventually([&] { return objects.holds(socket); }));
            struct stat status;
            BOOST_REQUIRE(::lstat(objects.object_file(socket).c_str(), &status) == 0);
            BOOST_TEST(status.st_gid == group);
            BOOST_TEST((status.st_mode & 0777) == 0660u);
            captured_errors errors(objects.root + "/errors.txt");
            child_process client({PAL_COM_HELPER, row.client, "create"});
            std::string outcome;
            for (const std::string& line : client.lines()) outcome += line + "\n";
            BOOST_TEST(client.exit_status() == 0);
            BOOST_TEST(outcome == row.outcome);
            BOOST_TEST(errors.text() == row.said);
            server.kill();
            ::unlink(objects.object_file(socket).c_str());  // a killed server leaves it
        }
    }
}

// An entry that an account of the folder's group put under the class's socket name while the
// folder's account (the daemon account stands for the service's) ran no server: a file, a folder
// holding the member's file, a FIFO, a link that points nowhere or at a file of the folder's
// account, or a second name of a file of that account's that the group may write. It was never
// that account's server: publishing takes the name back, removing that name (never the file a
// second name names) or setting aside the folder it cannot empty, with a line that names the
// entry, its kind and its owner, and a member's client is then served.
BOOST_FIXTURE_TEST_CASE(a_members_entry_under_the_sockets_name_is_taken_back_by_the_folders_account, com_fixture) {
    if (!is_root()) return;
    const gid_t group = 4242;
    ::chmod(objects.root.c_str(), 0755);
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0);
    BOOST_REQUIRE(::chown(objects.folder.c_str(), 1, group) == 0 && ::chmod(objects.folder.c_str(), 01770) == 0);
    const std::string socket = "com-" + pal::guid_to_string(CLSID_RemoteSample);
    const std::string path = objects.object_file(socket);
    // Files of the folder's account: one outside the folder, for a link to point at, and one in it
    // that its group may write, which a member may link.
    const std::string outside = objects.root + "/service-file";
    const std::string inside = objects.object_file("service-file");
    for (const std::string& file : {outside, inside}) {
        std::ofstream(file) << "the service's";
        BOOST_REQUIRE(::chown(file.c_str(), 1, group) == 0 && ::chmod(file.c_str(), 0660) == 0);
    }
    struct stat inside_before;
    BOOST_REQUIRE(::lstat(inside.c_str(), &inside_before) == 0);
    const std::string nobody = " of the account nobody (uid 65534)";
    const struct {
        const char* name;
        std::string held;  // the entry's kind and owner, as the line says them
        std::function<bool()> make;
        bool set_aside;
    } rows[] = {
        {"a file", "a file" + nobody,
         [&path] {
             const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0660);
             return made >= 0 && ::write(made, "someone's data", 14) == 14;
         },
         false},
        {"a folder holding the member's file", "a folder" + nobody,
         [&path] { return make_folder_holding_a_file(path); }, true},
        {"a FIFO", "a FIFO" + nobody, [&path] { return ::mkfifo(path.c_str(), 0660) == 0; }, false},
        {"a link that points nowhere", "a link" + nobody, [&path] { return ::symlink("nowhere", path.c_str()) == 0; },
         false},
        {"a link to a file of the folder's account", "a link" + nobody,
         [&path, &outside] { return ::symlink(outside.c_str(), path.c_str()) == 0; }, false},
        {"a second name of a file of the folder's account", "a second name of a file of the account daemon (uid 1)",
         [&path, &inside] { return ::link(inside.c_str(), path.c_str()) == 0; }, false},
    };
    for (const auto& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            stranger member(row.make, {group});
            BOOST_REQUIRE(member.succeeded);
            struct stat before;
            BOOST_REQUIRE(::lstat(path.c_str(), &before) == 0);
            captured_errors errors(objects.root + "/errors.txt");
            child_process server({PAL_COM_HELPER, "as=1:1:4242", "serve"});
            struct stat status;
            const bool published =
                eventually([&] { return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode); });
            BOOST_TEST(published, "the folder's account published no socket");
            if (!published) {
                std::filesystem::remove_all(path);
                continue;
            }
            BOOST_TEST(status.st_uid == 1u);
            child_process client({PAL_COM_HELPER, "as=65534:65534:4242", "create"});
            std::string outcome;
            for (const std::string& line : client.lines()) outcome += line + "\n";
            BOOST_TEST(client.exit_status() == 0);
            BOOST_TEST(outcome == "created 0x00000000\nadded 5\n");
            const std::vector<std::string> asides = aside_names(objects.folder, before.st_ino);
            BOOST_TEST(asides.size() == (row.set_aside ? 1u : 0u));
            const std::string aside = asides.empty() ? "" : asides.front();
            BOOST_TEST(errors.text() == "Named objects: the name " + socket + " in the object folder " +
                                            objects.folder + " was held by " + row.held +
                                            ", which is no object of this account's: " +
                                            (row.set_aside ? "set it aside as " + aside : std::string("removed it")) +
                                            " to make the COM server's socket there\n");
            if (row.set_aside) check_and_remove_set_aside(objects.folder, aside);
            server.kill();
            ::unlink(path.c_str());  // a killed server leaves it
        }
    }
    // The file a member linked kept its one name.
    struct stat inside_after;
    BOOST_TEST_REQUIRE(::lstat(inside.c_str(), &inside_after) == 0);
    BOOST_TEST(inside_after.st_ino == inside_before.st_ino);
    BOOST_TEST(inside_after.st_nlink == 1u);

    // A member's folder that can be neither removed nor set aside, a mount point in the server's
    // mount namespace, keeps the server from publishing, with one line that says what it is.
    if (!private_mounts_available()) return;
    stranger member([&path] { return ::mkdir(path.c_str(), 0755) == 0; }, {group});
    BOOST_REQUIRE(member.succeeded);
    {
        captured_errors errors(objects.root + "/errors.txt");
        child_process server(with_private_tmpfs(path, "size=16k,mode=0755,uid=65534,gid=65534",
                                                {PAL_COM_HELPER, "as=1:1:4242", "serve"}));
        BOOST_TEST(server.exit_status() == 4);
        BOOST_TEST(errors.text() ==
                   "Named objects refused: the name " + socket + " in the object folder " + objects.folder +
                       " is held by a folder" + nobody +
                       ", which is no object of this account's and could be neither removed nor set aside to make the "
                       "COM server's socket there (Device or resource busy); remove it, or name another folder in "
                       "PAL_OBJECT_DIR\n");
    }
    BOOST_TEST(::rmdir(path.c_str()) == 0);
}

BOOST_FIXTURE_TEST_CASE(the_socket_is_private_and_goes_with_the_class, com_fixture) {
    // The folder's group is the one its objects share, the socket's too (one of no account's own,
    // where this test may give it).
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0 && ::chmod(objects.folder.c_str(), 01770) == 0);
    gid_t group = ::getegid();
    if (::geteuid() == 0) {
        group = 4242;
        BOOST_REQUIRE(::chown(objects.folder.c_str(), 0, group) == 0);
    }
    // A class object of this process, published for others and withdrawn again.
    local_class_object local;
    DWORD cookie = 0;
    BOOST_REQUIRE(CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) ==
                  S_OK);
    struct stat status;
    BOOST_REQUIRE(::lstat(socket_of(CLSID_Elsewhere).c_str(), &status) == 0);
    BOOST_TEST(S_ISSOCK(status.st_mode));
    BOOST_TEST((status.st_mode & 0777) == 0660u);
    BOOST_TEST(status.st_gid == group);
    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
    BOOST_TEST(::lstat(socket_of(CLSID_Elsewhere).c_str(), &status) != 0);
    BOOST_TEST(local.references == 1u);

    // Suspended until resumed.
    BOOST_REQUIRE(CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie) == S_OK);
    BOOST_TEST(::lstat(socket_of(CLSID_Elsewhere).c_str(), &status) != 0);
    BOOST_TEST(CoResumeClassObjects() == S_OK);
    BOOST_TEST(::lstat(socket_of(CLSID_Elsewhere).c_str(), &status) == 0);
    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
    BOOST_TEST(::lstat(socket_of(CLSID_Elsewhere).c_str(), &status) != 0);
}

// Publishing replaces an older socket of the class whole, but never a file of another kind that
// holds the class's name: that was no server's, and is left as it was.
BOOST_FIXTURE_TEST_CASE(a_file_of_the_sockets_name_that_is_no_socket_is_left_alone, com_fixture) {
    local_class_object local;
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 01770) == 0);
    const std::string path = socket_of(CLSID_Elsewhere);
    std::ofstream(path) << "someone's data";
    DWORD cookie = 0;
    BOOST_TEST(CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) ==
               E_ACCESSDENIED);
    std::ifstream in(path);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BOOST_TEST(kept == "someone's data");
    BOOST_TEST(local.references == 1u);
}

BOOST_FIXTURE_TEST_CASE(no_class_is_published_or_looked_for_in_a_folder_every_account_may_write, com_fixture) {
    local_class_object local;
    BOOST_REQUIRE(::mkdir(objects.folder.c_str(), 0700) == 0 && ::chmod(objects.folder.c_str(), 0777) == 0);
    DWORD cookie = 0;
    BOOST_TEST(CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) ==
               E_ACCESSDENIED);
    struct stat status;
    BOOST_TEST(::lstat(socket_of(CLSID_Elsewhere).c_str(), &status) != 0);
    // Another account could have put a server's socket there: none is spoken to (the class is
    // not registered, which a usable folder would report).
    IUnknown* object = nullptr;
    BOOST_TEST(CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&object)) == E_ACCESSDENIED);
    BOOST_TEST(object == nullptr);
}

BOOST_FIXTURE_TEST_CASE(a_class_is_published_in_any_folder_its_socket_fits, com_fixture) {
    struct factory_object : IClassFactory {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
        HRESULT LockServer(BOOL) override { return S_OK; }
    } local;
    // The class's socket path takes 106 of the 107 bytes a socket address holds.
    const std::string suffix = "/com-" + pal::guid_to_string(CLSID_Elsewhere);
    const std::string folder = objects.root + "/" + std::string(106 - suffix.size() - objects.root.size() - 1, 'f');
    ::setenv("PAL_OBJECT_DIR", folder.c_str(), 1);
    BOOST_REQUIRE_EQUAL((folder + suffix).size(), 106u);
    DWORD cookie = 0;
    BOOST_TEST(CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) ==
               S_OK);
    struct stat status;
    BOOST_TEST(::lstat((folder + suffix).c_str(), &status) == 0);
    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
}

// A class whose apartment has ended answers every request itself. However many requests came at
// once, each gets its answer in turn, and the server goes on serving.
BOOST_FIXTURE_TEST_CASE(a_class_whose_apartment_ended_answers_every_request_in_turn, com_fixture) {
    local_class_object local;
    DWORD cookie = 0;
    HRESULT registered = E_FAIL;
    std::thread apartment([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        registered = CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    apartment.join();
    BOOST_REQUIRE(registered == S_OK);

    // A creation request for IUnknown: length 17, kind 1, the IID; many of them in one stream.
    const unsigned char one[21] = {17, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const std::size_t count = 100000;
    std::string requests;
    for (std::size_t i = 0; i < count; ++i) requests.append(reinterpret_cast<const char*>(one), sizeof one);
    raw_connection client(socket_of(CLSID_Elsewhere));
    std::thread sender([&] {
        for (std::size_t at = 0; at < requests.size();) {
            const ssize_t sent = ::send(client.descriptor, requests.data() + at, requests.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) break;
            at += static_cast<std::size_t>(sent);
        }
    });

    std::string replies;
    std::size_t answered = 0, stopping = 0;
    const auto deadline = clock::now() + std::chrono::seconds(60);
    while (answered < count && clock::now() < deadline) {
        pollfd watched = {client.descriptor, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t got = ::recv(client.descriptor, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        replies.append(buffer, static_cast<std::size_t>(got));
        std::size_t at = 0;
        while (replies.size() - at >= 8) {
            std::uint32_t length, result;
            std::memcpy(&length, replies.data() + at, 4);
            if (replies.size() - at - 4 < length) break;
            std::memcpy(&result, replies.data() + at + 4, 4);
            ++answered;
            if (static_cast<HRESULT>(result) == CO_E_SERVER_STOPPING) ++stopping;
            at += 4 + length;
        }
        replies.erase(0, at);
    }
    sender.join();
    BOOST_TEST(answered == count);
    BOOST_TEST(stopping == count);
    BOOST_TEST(CoRevokeClassObject(cookie) == S_OK);
}

BOOST_FIXTURE_TEST_CASE(an_array_that_announces_more_than_it_holds_does_not_go, server_fixture) {
    SAFEARRAY* overstated = overstated_array();
    VARIANT value;
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = overstated;
    VARIANT back;
    VariantInit(&back);
    BOOST_TEST(sample->Mirror(value, &back) == E_INVALIDARG);
    BOOST_TEST(back.vt == VT_EMPTY);
    destroy_overstated(overstated);
    // Nothing went, so the connection goes on.
    LONG sum = 0;
    BOOST_TEST(sample->Add(1, 2, &sum) == S_OK);
    BOOST_TEST(sum == 3);
}

namespace {

// What the error stream receives while it lives, from any thread.
class error_stream_capture : std::streambuf {
public:
    error_stream_capture() : saved_(std::cerr.rdbuf(this)) {}
    ~error_stream_capture() { std::cerr.rdbuf(saved_); }
    std::string text() {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }
    // The lines that start with `start`.
    std::vector<std::string> lines_starting(const std::string& start) {
        std::vector<std::string> found;
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, start.size(), start) == 0) found.push_back(line);
        return found;
    }

private:
    int overflow(int c) override {
        if (c != EOF) {
            std::lock_guard<std::mutex> guard(lock_);
            text_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::lock_guard<std::mutex> guard(lock_);
        text_.append(data, static_cast<std::size_t>(size));
        return size;
    }

    std::mutex lock_;
    std::string text_;
    std::streambuf* saved_;
};

// This process's server with the limits given, for as long as the object lives; then the
// defaults again.
struct limits_for_the_test {
    explicit limits_for_the_test(const pal::com_remote::server_limits& limits) {
        pal::com_remote::set_server_limits(limits);
    }
    ~limits_for_the_test() { pal::com_remote::set_server_limits(pal::com_remote::server_limits()); }
};

// Runs the calls posted to this thread: the requests of the class objects it entered.
void run_posted_calls() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// A class object of this process published for others, for the tests of what the server reads.
struct published_here {
    local_class_object local;
    DWORD cookie = 0;
    published_here() {
        BOOST_REQUIRE(
            CoRegisterClassObject(CLSID_Elsewhere, &local, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK);
    }
    ~published_here() { CoRevokeClassObject(cookie); }
};

}  // namespace

// Many clients, each holding part of a large frame: what they hold together stays within the
// bound, the frames beyond it are refused with one line, and what a closed connection held is
// free again.
BOOST_FIXTURE_TEST_CASE(partial_frames_hold_no_more_than_the_shared_bound, com_fixture) {
    pal::com_remote::server_limits limits;
    limits.frame_bytes = 64 * 1024;
    limits.held_bytes = 4 * limits.frame_bytes;
    limits.frame_time = std::chrono::minutes(1);
    limits_for_the_test limited(limits);
    error_stream_capture errors;
    published_here published;

    const std::string half_frame =
        frame_head(static_cast<std::uint32_t>(limits.frame_bytes)) + std::string(limits.frame_bytes / 2, 'p');
    std::vector<std::unique_ptr<raw_connection>> clients;
    for (int i = 0; i < 9; ++i) {
        clients.push_back(std::make_unique<raw_connection>(socket_of(CLSID_Elsewhere)));
        clients.back()->offer(half_frame);
        BOOST_TEST(pal::com_remote::server_held_bytes() <= limits.held_bytes);
    }
    std::vector<std::unique_ptr<raw_connection>> kept, refused;
    BOOST_TEST(eventually([&] {
        for (auto& client : clients)
            if (client && client->closed_by_peer(std::chrono::milliseconds(0))) refused.push_back(std::move(client));
        return refused.size() == 5;
    }));
    for (auto& client : clients)
        if (client) kept.push_back(std::move(client));
    BOOST_TEST(kept.size() == 4u);
    BOOST_TEST(pal::com_remote::server_held_bytes() == limits.held_bytes);
    const std::vector<std::string> lines = errors.lines_starting("COM server: closed a connection whose request frame");
    BOOST_TEST(lines.size() == 1u, errors.text());
    // The refusals held back are counted on a line of their own, once a second has passed.
    BOOST_TEST(eventually([&] {
                   return errors.text().find("beyond what the connections may hold: 4 more in the last second") !=
                          std::string::npos;
               }),
               errors.text());

    // One that closes gives room to the next.
    BOOST_TEST_REQUIRE(!kept.empty());
    kept.pop_back();
    BOOST_TEST(eventually([&] { return pal::com_remote::server_held_bytes() == 3 * limits.frame_bytes; }));
    raw_connection next(socket_of(CLSID_Elsewhere));
    next.offer(half_frame);
    BOOST_TEST(eventually([&] { return pal::com_remote::server_held_bytes() == limits.held_bytes; }));
    BOOST_TEST(!next.closed_by_peer(std::chrono::milliseconds(0)));
}

// A request is counted from its length until its reply has gone, and no longer; so is one whose
// client went while it waited for the apartment.
BOOST_FIXTURE_TEST_CASE(what_a_call_holds_is_released_once_its_reply_has_gone, com_fixture) {
    published_here published;
    raw_connection client(socket_of(CLSID_Elsewhere));
    client.send(create_frame());
    BOOST_TEST(eventually([] { return pal::com_remote::server_held_bytes() == 17; }));
    run_posted_calls();
    BOOST_TEST(client.reply().size() == 8u);  // E_NOTIMPL and no object
    BOOST_TEST(eventually([] { return pal::com_remote::server_held_bytes() == 0; }));

    // Two requests in one write: the second waits in the socket until the first is answered, so
    // the connection never holds more than one.
    client.send(create_frame() + create_frame());
    std::size_t most = 0;
    BOOST_TEST(eventually([&] {
        most = std::max(most, pal::com_remote::server_held_bytes());
        run_posted_calls();
        return published.local.creations == 3 && pal::com_remote::server_held_bytes() == 0;
    }));
    BOOST_TEST(most <= 17u);
    BOOST_TEST(client.reply().size() == 8u);
    BOOST_TEST(client.reply().size() == 8u);

    {
        raw_connection gone(socket_of(CLSID_Elsewhere));
        gone.send(create_frame());
        BOOST_TEST(eventually([] { return pal::com_remote::server_held_bytes() == 17; }));
    }
    // Closed with its request still posted: counted until the call has run.
    const auto until = clock::now() + std::chrono::milliseconds(100);
    bool kept = true;
    while (kept && clock::now() < until) {
        kept = pal::com_remote::server_held_bytes() == 17;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    BOOST_TEST(kept);
    run_posted_calls();
    BOOST_TEST(eventually([] { return pal::com_remote::server_held_bytes() == 0; }));
}

// A request frame begun and not finished within the time limit ends its connection; a
// connection that sends nothing, and one whose frames are whole, stay.
BOOST_FIXTURE_TEST_CASE(a_stalled_request_frame_ends_its_connection_within_the_limit, limited_server_fixture) {
    raw_connection idle(socket_of(CLSID_RemoteSample));
    raw_connection stalled(socket_of(CLSID_RemoteSample));
    stalled.send(frame_head(100) + std::string(10, 's'));
    const auto sent = clock::now();
    BOOST_TEST(stalled.closed_by_peer(std::chrono::seconds(5)));
    BOOST_TEST((clock::now() - sent >= std::chrono::milliseconds(200)));
    // So is a frame whose length did not even come whole.
    raw_connection half_head(socket_of(CLSID_RemoteSample));
    half_head.send(std::string("\x10\x00", 2));
    BOOST_TEST(half_head.closed_by_peer(std::chrono::seconds(5)));
    // And a frame that comes a byte at a time, each byte in time, but the whole of it not.
    raw_connection trickling(socket_of(CLSID_RemoteSample));
    const auto started = clock::now();
    const std::string trickled = frame_head(100) + std::string(100, 't');
    bool closed = false;
    for (std::size_t at = 0; at < trickled.size() && !closed; ++at) {
        trickling.offer(trickled.substr(at, 1));
        closed = trickling.hung_up_within(std::chrono::milliseconds(50));
    }
    BOOST_TEST(closed);
    BOOST_TEST((clock::now() - started < std::chrono::seconds(2)));
    BOOST_TEST(!idle.closed_by_peer(std::chrono::milliseconds(300)));
    LONG sum = 0;
    BOOST_TEST(sample->Add(2, 3, &sum) == S_OK);
    BOOST_TEST(sum == 5);
}

// A reply the client does not take within the time limit ends its connection, and what it held
// is released; the other clients go on.
BOOST_FIXTURE_TEST_CASE(a_reply_not_taken_in_time_ends_its_connection, five_second_server_fixture) {
    raw_connection raw(socket_of(CLSID_RemoteSample));
    raw.send(create_frame());
    BOOST_REQUIRE(raw.reply().size() == 8);
    BOOST_TEST(live_objects() == 2);
    // A reply far larger than the socket holds, never read. (With a limit of 200 ms, a loaded
    // machine under ThreadSanitizer ended the connection while the request was still going in.)
    raw.send(echo_frame(std::wstring(400000, L'r')));
    const auto sent = clock::now();
    BOOST_TEST(raw.hung_up_within(std::chrono::seconds(60)));
    // Not before the reply's time (5 s) has passed.
    BOOST_TEST((clock::now() - sent >= std::chrono::milliseconds(4900)));
    BOOST_TEST(eventually([&] { return live_objects() == 1; }));
}

// A reply far larger than the socket holds, to a client that reads it slowly: what the apartment
// could not send at once follows from the I/O thread, in order, and the connection then serves
// the next call.
BOOST_FIXTURE_TEST_CASE(a_reply_larger_than_the_socket_holds_comes_whole_to_a_slow_reader, server_fixture) {
    raw_connection raw(socket_of(CLSID_RemoteSample));
    raw.send(create_frame());
    BOOST_REQUIRE(raw.reply().size() == 8);
    std::wstring text(600000, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<wchar_t>(L'a' + i % 26 + (i / 26) % 7);
    raw.send(echo_frame(text));
    // Read in small pieces, with pauses, so the socket fills up again and again.
    std::string frame;
    std::size_t need = 4;
    const auto deadline = clock::now() + std::chrono::seconds(20);
    while (frame.size() < need && clock::now() < deadline) {
        pollfd watched = {raw.descriptor, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0) continue;
        char piece[7000];
        const ssize_t got = ::recv(raw.descriptor, piece, std::min(sizeof piece, need - frame.size()), 0);
        BOOST_REQUIRE(got > 0);
        frame.append(piece, static_cast<std::size_t>(got));
        if (frame.size() == 4) {
            const auto* head = reinterpret_cast<const unsigned char*>(frame.data());
            need = 4 + (head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t(head[3]) << 24));
        }
        if (frame.size() % 70000 < static_cast<std::size_t>(got))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    BOOST_REQUIRE(frame.size() == need);
    pal::com_remote::wire_reader reader(frame.data() + 4, frame.size() - 4);
    std::uint32_t result = 1, argument_error = 1;
    VARIANT value;
    BOOST_REQUIRE(reader.u32(result) && reader.u32(argument_error) && reader.variant(value, no_numbers));
    BOOST_TEST(result == 0u);
    BOOST_TEST(reader.at_end());
    BOOST_REQUIRE(value.vt == VT_BSTR);
    BOOST_TEST((std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) == text));
    VariantClear(&value);
    raw.send(echo_frame(L"next"));
    const std::string next = raw.reply();
    BOOST_TEST(next.size() == 4u + 4u + 2u + 4u + 8u);
}

// A call whose frame would be longer than the largest does not go; the connection stays.
BOOST_FIXTURE_TEST_CASE(a_call_longer_than_a_frame_is_refused_before_it_goes, server_fixture) {
    bstr huge(std::wstring(pal::com_remote::max_frame / 2 + 1, L'h'));
    bstr echoed;
    BOOST_TEST(sample->Echo(huge.text, &echoed.text) == RPC_E_INVALID_DATAPACKET);
    BOOST_TEST(echoed.text == nullptr);
    LONG sum = 0;
    BOOST_TEST(sample->Add(20, 22, &sum) == S_OK);
    BOOST_TEST(sum == 42);
}

// A result larger than a frame may carry does not go: the call fails and the connection stays.
BOOST_FIXTURE_TEST_CASE(a_result_larger_than_a_frame_fails_the_call_only, five_second_server_fixture) {
    IRemoteSample2* second = nullptr;
    BOOST_REQUIRE(sample->QueryInterface(IID_IRemoteSample2, reinterpret_cast<void**>(&second)) == S_OK);
    bstr text(std::wstring(300000, L't'));  // 600,000 bytes out, 1,200,000 back
    bstr twice;
    BOOST_TEST(second->Twice(text.text, &twice.text) == E_OUTOFMEMORY);
    BOOST_TEST(twice.text == nullptr);
    bstr small(L"ab");
    BOOST_TEST(second->Twice(small.text, &twice.text) == S_OK);
    BOOST_TEST(twice.value() == L"abab");
    second->Release();
}
