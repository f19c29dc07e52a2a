// The second process of the cross-process COM tests. Modes (the first argument):
//   serve ... | ... -Embedding ...   serves the sample class (com_remote_sample.h) from its loop;
//                                    "frame-bytes=N", "held-bytes=N" and "frame-time-ms=N" after
//                                    "serve" set the server's limits
//   client <count>                   takes a sample and <count> children from a running server,
//                                    says "ready" on standard output, then waits on standard input
//   silent <file>                    writes its process id to the file and serves nothing
//   quit                             ends at once with exit code 5
//   foreign-client <socket>          as user and group 65534: sends a creation request to the
//                                    socket; exit 0 when the server closes without a reply, 1 when
//                                    it replies, 2 when it cannot connect
//   foreign-server <socket>          as user and group 65534: listens on the socket (mode 0666),
//                                    says "ready", then waits on standard input
//   create                           asks the running server for a sample and says "created" and
//                                    the HRESULT in hexadecimal; on success also "added" and what
//                                    the sample's Add(2, 3) gives
// A first argument "as=UID:GID[:G,...]" runs the mode as that account, with those further groups
// (exit 9 when it cannot). Every mode ends with the test program that started it (a parent-death
// signal).
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com/com_remote.h"
#include "com_remote_sample.h"
#include "pal/atl.h"
#include "pal/messages.h"
#include "pal/utf16.h"
#include "pal/wait.h"
#include "support/become_account.h"

namespace {

LONG live_objects = 0;
DWORD loop_thread = 0;
bool dispatching = false;
std::wstring program_arguments;

BSTR bstr_of(const std::wstring& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class child_object : public CComObjectRootEx<CComSingleThreadModel>,
                     public IDispatchImpl<IRemoteChild, &remote_child_table> {
public:
    child_object() { ++live_objects; }
    ~child_object() { --live_objects; }
    HRESULT Name(BSTR* result) override {
        *result = bstr_of(name);
        return S_OK;
    }

    BEGIN_COM_MAP(child_object)
    COM_INTERFACE_ENTRY(IRemoteChild)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    std::wstring name;
};

class sample_object : public CComObjectRootEx<CComSingleThreadModel>,
                      public IDispatchImpl<IRemoteSample2, &remote_sample2_table>,
                      public CComCoClass<sample_object, &CLSID_RemoteSample> {
public:
    sample_object() { ++live_objects; }
    ~sample_object() { --live_objects; }

    HRESULT Echo(BSTR text, BSTR* result) override {
        *result = SysAllocStringLen(text, SysStringLen(text));
        return S_OK;
    }
    HRESULT Add(INT first, INT second, LONG* result) override {
        *result = first + second;
        return S_OK;
    }
    HRESULT Mirror(VARIANT value, VARIANT* result) override {
        VariantInit(result);
        return VariantCopy(result, &value);
    }
    HRESULT Fail(INT code) override { return static_cast<HRESULT>(code); }
    HRESULT Child(BSTR name, IRemoteChild** result) override {
        CComObject<child_object>* made = nullptr;
        const HRESULT created = CComObject<child_object>::CreateInstance(&made);
        if (FAILED(created)) return created;
        made->name.assign(name, SysStringLen(name));
        made->AddRef();
        *result = made;
        return S_OK;
    }
    HRESULT NameOf(VARIANT child, BSTR* result) override {
        if (child.vt != VT_DISPATCH || child.pdispVal == nullptr) return DISP_E_TYPEMISMATCH;
        IRemoteChild* asked = nullptr;
        HRESULT outcome = child.pdispVal->QueryInterface(IID_IRemoteChild, reinterpret_cast<void**>(&asked));
        if (FAILED(outcome)) return outcome;
        outcome = asked->Name(result);
        asked->Release();
        return outcome;
    }
    HRESULT ProcessId(LONG* result) override {
        *result = static_cast<LONG>(::getpid());
        return S_OK;
    }
    HRESULT Arguments(BSTR* result) override {
        *result = bstr_of(program_arguments);
        return S_OK;
    }
    HRESULT LiveObjects(LONG* result) override {
        *result = live_objects;
        return S_OK;
    }
    HRESULT OnLoopThread(LONG* result) override {
        *result = dispatching && GetCurrentThreadId() == loop_thread ? 1 : 0;
        return S_OK;
    }
    HRESULT Die(INT code) override { ::_exit(code); }
    HRESULT Twice(BSTR text, BSTR* result) override {
        std::wstring doubled(text, SysStringLen(text));
        doubled += doubled;
        *result = bstr_of(doubled);
        return S_OK;
    }

    BEGIN_COM_MAP(sample_object)
    COM_INTERFACE_ENTRY(IRemoteSample2)
    COM_INTERFACE_ENTRY(IRemoteSample)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
};

int serve() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    loop_thread = GetCurrentThreadId();
    IClassFactory* factory = nullptr;
    if (FAILED(pal::atl::make_class_object<sample_object>(&factory))) return 3;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_RemoteSample, factory, CLSCTX_LOCAL_SERVER,
                                     REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie)) ||
        FAILED(CoResumeClassObjects()))
        return 4;
    factory->Release();
    for (;;) {
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, 0);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                CoRevokeClassObject(cookie);
                CoUninitialize();
                return 0;
            }
            dispatching = true;
            DispatchMessageW(&message);
            dispatching = false;
        }
    }
}

void wait_for_input() {
    char byte;
    while (::read(0, &byte, 1) > 0) {}
}

int client(int count) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    pal::register_proxy_library(remote_sample_library());
    IRemoteSample* sample = nullptr;
    if (FAILED(CoCreateInstance(CLSID_RemoteSample, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteSample,
                                reinterpret_cast<void**>(&sample))))
        return 4;
    for (int i = 0; i < count; ++i) {
        IRemoteChild* child = nullptr;
        BSTR name = SysAllocString(L"held");
        const HRESULT made = sample->Child(name, &child);
        SysFreeString(name);
        if (FAILED(made)) return 5;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    wait_for_input();
    // Leaves without releasing anything: the server must notice by itself.
    ::_exit(0);
}

bool become_foreign() {
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

sockaddr_un address_of(const char* path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

int create() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    pal::register_proxy_library(remote_sample_library());
    IRemoteSample* sample = nullptr;
    const HRESULT made = CoCreateInstance(CLSID_RemoteSample, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteSample,
                                          reinterpret_cast<void**>(&sample));
    std::printf("created 0x%08x\n", static_cast<unsigned>(made));
    if (SUCCEEDED(made)) {
        LONG sum = 0;
        if (SUCCEEDED(sample->Add(2, 3, &sum))) std::printf("added %d\n", static_cast<int>(sum));
        sample->Release();
    }
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}

int foreign_client(const char* path) {
    if (!become_foreign()) return 3;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(path);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
    // A creation request for IUnknown: length 17, kind 1, the IID.
    unsigned char request[21] = {17, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    (void)!::send(descriptor, request, sizeof request, MSG_NOSIGNAL);
    pollfd watched = {descriptor, POLLIN, 0};
    if (::poll(&watched, 1, 5000) <= 0) return 1;
    char byte;
    return ::recv(descriptor, &byte, 1, 0) > 0 ? 1 : 0;
}

int foreign_server(const char* path) {
    if (!become_foreign()) return 3;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(path);
    ::unlink(path);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path, 0666) != 0 ||
        ::listen(descriptor, 8) != 0)
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    wait_for_input();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && std::strncmp(argv[1], "as=", 3) == 0) {
        if (!become_account(argv[1] + 3)) return 9;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of account clears it
        ++argv;
        --argc;
    }
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    bool embedding = false;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) program_arguments += L' ';
        program_arguments += pal::utf8_to_utf16(argv[i]);
        embedding = embedding || std::strcmp(argv[i], "-Embedding") == 0;
    }
    if (mode == "client" && argc == 3) return client(std::atoi(argv[2]));
    if (mode == "silent" && argc >= 3) {
        FILE* file = std::fopen(argv[2], "w");
        if (file == nullptr) return 2;
        std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
        std::fclose(file);
        for (;;) ::pause();
    }
    if (mode == "quit") return 5;
    if (mode == "create" && argc == 2) return create();
    if (mode == "foreign-client" && argc == 3) return foreign_client(argv[2]);
    if (mode == "foreign-server" && argc == 3) return foreign_server(argv[2]);
    if (mode == "serve") {
        pal::com_remote::server_limits limits;
        for (int i = 2; i < argc; ++i) {
            const std::string option = argv[i];
            const std::size_t equals = option.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = option.substr(0, equals);
            const unsigned long long value = std::strtoull(option.c_str() + equals + 1, nullptr, 10);
            if (name == "frame-bytes")
                limits.frame_bytes = value;
            else if (name == "held-bytes")
                limits.held_bytes = value;
            else if (name == "frame-time-ms")
                limits.frame_time = std::chrono::milliseconds(value);
            else
                return 2;
        }
        pal::com_remote::set_server_limits(limits);
    }
    if (mode == "serve" || embedding) return serve();
    return 2;
}
