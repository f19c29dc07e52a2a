// COM: HRESULTs, GUIDs and their string forms, IUnknown and IClassFactory, and the process's
// class table (CoRegisterClassObject, CoGetClassObject, CoCreateInstance).
// COM is initialised per thread (CoInitializeEx); the class table is shared by every thread of
// the process and guarded by one lock; objects are called directly on the calling thread. The
// failures are the Windows HRESULTs: CO_E_NOTINITIALIZED on a thread without COM,
// REGDB_E_CLASSNOTREG for a class without a class object, E_NOINTERFACE from QueryInterface.
// The interfaces have no virtual destructor, as in COM: an object deletes itself in Release.
//
// Between processes of this machine: a class object entered for CLSCTX_LOCAL_SERVER (or
// CLSCTX_REMOTE_SERVER) is also published on a socket of the object folder, open to the
// server's own user and group only; a client of another process whose class table lacks the
// class reaches it there with either context (a remote server is served on the local machine
// alone, through the same socket), starting the program the registry names under
// HKCR\CLSID\{...}\LocalServer32 with "-Embedding" when no server answers, and waiting a bounded
// time ($PAL_COM_START_TIMEOUT_MS, 30 s) for it to publish the class. The client's objects are
// proxies: calls go out as automation calls (DISPID and VARIANT arguments: integers, reals,
// bool, BSTR, arrays of them or of VARIANTs, and the server's own objects as references) and
// come back with the result and HRESULT. A typed interface (not only IDispatch) is given out
// when its type library table is known to the client (pal::register_proxy_library). On the
// server every call is posted to the thread that entered the class object and runs in its
// message loop (DispatchMessageW), one at a time; what a client holds is released there when it
// goes. A call whose peer has gone fails with RPC_E_DISCONNECTED; one without a reply within
// $PAL_COM_CALL_TIMEOUT_MS (120 s) fails with RPC_E_TIMEOUT and ends the connection. A call is
// carried in frames of at most 4 MiB (a longer one fails with RPC_E_INVALID_DATAPACKET before it
// goes, a longer result with E_OUTOFMEMORY); the server holds at most 32 MiB of its clients'
// frames together and gives each frame 10 s to arrive or be taken, ending the connection
// otherwise.
#pragma once

#include <string>

#include "pal/types.h"

typedef std::int32_t SCODE;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef unsigned short USHORT;
typedef unsigned short VARTYPE;
typedef LONG DISPID;
typedef DWORD LCID;

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define PAL_HRESULT(value) (static_cast<HRESULT>(static_cast<std::uint32_t>(value)))
#define HRESULT_FROM_WIN32(code)                                  \
    (static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code) \
                                     : PAL_HRESULT((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u))

#define S_OK PAL_HRESULT(0x00000000u)
#define S_FALSE PAL_HRESULT(0x00000001u)
#define E_UNEXPECTED PAL_HRESULT(0x8000FFFFu)
#define E_NOTIMPL PAL_HRESULT(0x80004001u)
#define E_NOINTERFACE PAL_HRESULT(0x80004002u)
#define E_POINTER PAL_HRESULT(0x80004003u)
#define E_FAIL PAL_HRESULT(0x80004005u)
#define E_OUTOFMEMORY PAL_HRESULT(0x8007000Eu)
#define E_INVALIDARG PAL_HRESULT(0x80070057u)
#define E_ACCESSDENIED PAL_HRESULT(0x80070005u)
#define CLASS_E_NOAGGREGATION PAL_HRESULT(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE PAL_HRESULT(0x80040111u)
#define REGDB_E_CLASSNOTREG PAL_HRESULT(0x80040154u)
#define CO_E_NOTINITIALIZED PAL_HRESULT(0x800401F0u)
#define CO_E_OBJNOTREG PAL_HRESULT(0x800401FCu)
#define CO_E_CLASSSTRING PAL_HRESULT(0x800401F3u)
#define RPC_E_CHANGED_MODE PAL_HRESULT(0x80010106u)
#define RPC_E_TOO_LATE PAL_HRESULT(0x80010119u)
#define RPC_E_INVALID_DATAPACKET PAL_HRESULT(0x80010009u)
#define RPC_E_SERVERFAULT PAL_HRESULT(0x80010105u)
#define RPC_E_DISCONNECTED PAL_HRESULT(0x80010108u)
#define RPC_E_TIMEOUT PAL_HRESULT(0x8001011Fu)
#define CO_E_SERVER_EXEC_FAILURE PAL_HRESULT(0x80080005u)
#define CO_E_SERVER_STOPPING PAL_HRESULT(0x80004028u)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
inline bool operator==(const GUID& a, const GUID& b) {
    return IsEqualGUID(a, b);
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !IsEqualGUID(a, b);
}

extern const IID IID_NULL;
extern const IID IID_IUnknown;       // {00000000-0000-0000-C000-000000000046}
extern const IID IID_IClassFactory;  // {00000001-0000-0000-C000-000000000046}
extern const IID IID_IDispatch;      // {00020400-0000-0000-C000-000000000046}

// Writes the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal, 38
// characters and a NUL) into `text`; returns 39, or 0 when `size` is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
// Reads the registry form (braces required, hexadecimal digits of either case); E_INVALIDARG
// for a null argument, CO_E_CLASSSTRING for text of any other shape.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

namespace pal {
// The registry form as UTF-8, and its reading; false for text of any other shape.
std::string guid_to_string(REFGUID guid);
bool guid_from_string(const std::string& text, GUID& guid);
}  // namespace pal

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The interface id of an interface type, for templates that ask for one by type
// (pal::uuidof<IDispatch>()); each interface declares it once with PAL_DECLARE_INTERFACE_ID.
namespace pal {
template <class Interface>
struct interface_id;
template <class Interface>
const IID& uuidof() {
    return interface_id<Interface>::value();
}
}  // namespace pal
#define PAL_DECLARE_INTERFACE_ID(Interface, iid_constant)  \
    template <>                                            \
    struct pal::interface_id<Interface> {                  \
        static const IID& value() { return iid_constant; } \
    };

PAL_DECLARE_INTERFACE_ID(IUnknown, IID_IUnknown)
PAL_DECLARE_INTERFACE_ID(IClassFactory, IID_IClassFactory)

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u
#define REGCLS_MULTI_SEPARATE 2u
#define REGCLS_SUSPENDED 4u

#define RPC_C_AUTHN_LEVEL_DEFAULT 0u
#define RPC_C_AUTHN_LEVEL_NONE 1u
#define RPC_C_IMP_LEVEL_DEFAULT 0u
#define RPC_C_IMP_LEVEL_ANONYMOUS 1u
#define RPC_C_IMP_LEVEL_IDENTIFY 2u
#define RPC_C_IMP_LEVEL_IMPERSONATE 3u
#define EOAC_NONE 0u

// Where a remote server runs; only the local machine is served (a null or empty name, a
// loopback name or address, or this machine's name). The authentication information is not read.
struct COSERVERINFO {
    DWORD dwReserved1;
    LPWSTR pwszName;
    void* pAuthInfo;
    DWORD dwReserved2;
};

// Starts COM on the calling thread: S_OK the first time, S_FALSE when it already runs with
// the same model (each success is matched by one CoUninitialize), RPC_E_CHANGED_MODE when it
// runs with the other model; E_INVALIDARG for a non-null reserved argument.
HRESULT CoInitializeEx(LPVOID reserved, DWORD model);
// CoInitializeEx with the apartment model (a single-threaded apartment).
HRESULT CoInitialize(LPVOID reserved);
// Ends one CoInitializeEx of the calling thread; nothing on a thread without COM.
void CoUninitialize();
// Process-wide security, once: S_OK, then RPC_E_TOO_LATE; CO_E_NOTINITIALIZED on a thread
// without COM. The settings are accepted and kept nowhere: in-process calls are not checked.
HRESULT CoInitializeSecurity(void* security_descriptor, LONG auth_services, void* auth_service_list, void* reserved1,
                             DWORD authn_level, DWORD imp_level, void* auth_list, DWORD capabilities, void* reserved3);
// Enters a class object (one reference taken) for the class; `cookie` gets the number that
// revokes it. CO_E_NOTINITIALIZED on a thread without COM, E_INVALIDARG for a null object or
// cookie. The latest class object entered for a class is the one given out. With
// CLSCTX_LOCAL_SERVER or CLSCTX_REMOTE_SERVER it is published for other processes at once, or
// with REGCLS_SUSPENDED at CoResumeClassObjects; the calling thread (which gets a message queue)
// runs their calls in its message loop. The failure to publish (an HRESULT from the Windows
// error) leaves nothing entered.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* class_object, DWORD context, DWORD flags, LPDWORD cookie);
// Publishes the class objects entered suspended; S_OK, or the first failure to publish.
HRESULT CoResumeClassObjects();
// Takes the class object out of the table (and its socket away) and releases the table's
// reference; CO_E_OBJNOTREG for a cookie the table does not hold. Clients already connected keep
// the objects they hold.
HRESULT CoRevokeClassObject(DWORD cookie);
// The class object of the class, asked for `iid`: CO_E_NOTINITIALIZED on a thread without
// COM; the table's when it holds one; else, for CLSCTX_LOCAL_SERVER or CLSCTX_REMOTE_SERVER, the
// class object of the server process (`server_info`, a COSERVERINFO or null, naming the local
// machine; HRESULT_FROM_WIN32(1722) for another), REGDB_E_CLASSNOTREG when none runs and none is
// registered, CO_E_SERVER_EXEC_FAILURE when the registered program does not start or publish
// the class in time, E_ACCESSDENIED when the server is another account's; else
// REGDB_E_CLASSNOTREG.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object);
// CoGetClassObject for IClassFactory, then its CreateInstance; *object is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
