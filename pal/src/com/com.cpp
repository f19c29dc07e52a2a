/*
 * Implements COM within one process: GUID text forms, per-thread CoInitializeEx counts, and a
 * process-wide class table behind one mutex. CoRegisterClassObject enters each class object under
 * a new cookie; classes entered for the server contexts are handed to com_remote for other
 * processes, either at once or, when suspended, at CoResumeClassObjects. CoGetClassObject takes
 * the newest entry for a CLSID, and otherwise asks com_remote when a server context names this
 * machine; CoCreateInstance goes through that object's IClassFactory. CoRevokeClassObject removes
 * the entry, withdraws what was published and releases the object.
 */
#include "pal/com.h"

#include <unistd.h>

#include <vector>

#include "base/annotated_mutex.h"
#include "com/com_remote.h"
#include "pal/messages.h"
#include "pal/oleauto.h"
#include "pal/utf16.h"
#include "thread/thread_calls.h"

const IID IID_NULL = {0x00000000u, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const IID IID_IUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

const char hex_digits[] = "0123456789ABCDEF";

// Takes either case of letter; any other unit, including wide units above 'f', gives -1.
int hex_value(unsigned unit) {
    if (unit >= '0' && unit <= '9') return static_cast<int>(unit - '0');
    if (unit >= 'A' && unit <= 'F') return static_cast<int>(unit - 'A' + 10);
    if (unit >= 'a' && unit <= 'f') return static_cast<int>(unit - 'a' + 10);
    return -1;
}

// Reads the 38 units of the registry form; `unit(i)` gives unit i, or 0 past the end.
template <class UnitAt>
bool parse_guid(UnitAt unit, GUID& guid) {
    static const int groups[] = {8, 4, 4, 4, 12};
    // The form is '{', then 8-4-4-4-12 hex digits split by dashes, then '}': exactly 38 units, and
    // unit 38 must be 0 so that nothing follows.
    if (unit(0) != '{' || unit(37) != '}' || unit(38) != 0) return false;
    BYTE bytes[16];
    int at = 1;
    int byte = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0 && unit(at++) != '-') return false;
        // Each pair of digits makes one byte, giving 16 bytes over the five groups.
        for (int k = 0; k < groups[g]; k += 2) {
            const int high = hex_value(unit(at));
            const int low = hex_value(unit(at + 1));
            if (high < 0 || low < 0) return false;
            bytes[byte++] = static_cast<BYTE>(high * 16 + low);
            at += 2;
        }
    }
    // Data1 to Data3 are read most significant byte first, so "{01020304-..." gives Data1
    // 0x01020304; Data4 keeps the text's order.
    guid.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return true;
}

// One registered class; the table holds a reference to object from registration until revocation.
struct class_entry {
    CLSID clsid;
    IUnknown* object;
    DWORD cookie;
    bool waiting;     // for other processes, published at CoResumeClassObjects
    DWORD apartment;  // the thread that runs other processes' calls
};

const DWORD server_contexts = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Whether a server description names this machine: no name, a loopback name or address, or the
// machine's own name.
bool names_this_machine(const void* server_info) {
    const COSERVERINFO* info = static_cast<const COSERVERINFO*>(server_info);
    // A missing description or an empty name means this machine.
    if (info == nullptr || info->pwszName == nullptr || info->pwszName[0] == 0) return true;
    std::wstring wide;
    for (const WCHAR* unit = info->pwszName; *unit != 0; ++unit) wide.push_back(*unit);
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string name = lower(pal::utf16_to_utf8(wide));
    // "127." covers any address in that block, and the "localhost." prefix covers names such as
    // "localhost.lan".
    if (name == "localhost" || name == "localhost." || name == "::1" || name == "[::1]" ||
        name.compare(0, 4, "127.") == 0 || name.compare(0, 10, "localhost.") == 0)
        return true;
    char host[256] = {};
    // If the host name cannot be read, the name is treated as another machine's; the zeroed last
    // byte keeps host terminated.
    if (::gethostname(host, sizeof host - 1) != 0) return false;
    const std::string own = lower(host);
    // The machine's own name matches, and so does that name followed by a dot and a domain: host
    // "box" matches "box.lan".
    return name == own ||
           (name.size() > own.size() && name.compare(0, own.size(), own) == 0 && name[own.size()] == '.');
}

struct class_table {
    pal::mutex lock;
    std::vector<class_entry> entries GUARDED_BY(lock);
    DWORD next_cookie GUARDED_BY(lock) = 1;
    bool security_initialised GUARDED_BY(lock) = false;
};

class_table& classes() {
    static class_table* table = new class_table;  // outlives every static destructor
    return *table;
}

// COM of the calling thread: how many CoInitializeEx calls it has not ended, and its model.
thread_local int com_initialisations = 0;
// Only the apartment bit of the model is kept.
thread_local DWORD com_model = 0;

}  // namespace

namespace pal {

// Produces the 38-character registry form in capitals; Data4's first two bytes come before the
// last dash.
std::string guid_to_string(REFGUID guid) {
    std::string text = "{";
    auto put = [&text](unsigned long long value, int digits) {
        // Writes the most significant digit first, padded with zeros: Data2 0x1A with 4 digits
        // gives "001A".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += hex_digits[(value >> shift) & 0xF];
    };
    put(guid.Data1, 8);
    text += '-';
    put(guid.Data2, 4);
    text += '-';
    put(guid.Data3, 4);
    text += '-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    text += '-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    text += '}';
    return text;
}

bool guid_from_string(const std::string& text, GUID& guid) {
    return parse_guid(
        [&text](int i) -> unsigned {
            return static_cast<std::size_t>(i) < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
        },
        guid);
}

}  // namespace pal

int StringFromGUID2(REFGUID guid, LPOLESTR text, int size) {
    // Needs room for the 38 units plus a NUL; it returns 39, counting the NUL, or 0 when the
    // buffer is too small.
    if (text == nullptr || size < 39) return 0;
    const std::string form = pal::guid_to_string(guid);
    for (std::size_t i = 0; i < form.size(); ++i) text[i] = static_cast<OLECHAR>(form[i]);
    text[form.size()] = 0;
    return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    // Reads no unit past the first NUL, nor past the 39 units of the form and its NUL.
    int length = 0;
    while (length < 39 && text[length] != 0) ++length;
    GUID parsed;
    // A text longer than 38 units reaches length 39, so unit 38 is not 0 and parsing fails.
    auto unit = [text, length](int i) -> unsigned { return i < length ? static_cast<unsigned>(text[i]) : 0u; };
    // On failure *clsid is left untouched.
    if (!parse_guid(unit, parsed)) return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    const HRESULT result = CLSIDFromString(text, iid);
    // Only the string error is changed; S_OK and E_INVALIDARG pass through.
    return result == CO_E_CLASSSTRING ? E_INVALIDARG : result;
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD model) {
    if (reserved != nullptr) return E_INVALIDARG;
    // Every flag but the apartment bit is ignored, so a later call on the thread that asks for the
    // other model gets RPC_E_CHANGED_MODE and leaves the count unchanged.
    const DWORD threading = model & COINIT_APARTMENTTHREADED;
    if (com_initialisations > 0) {
        if (com_model != threading) return RPC_E_CHANGED_MODE;
        ++com_initialisations;
        // Each nested call needs its own CoUninitialize.
        return S_FALSE;
    }
    com_model = threading;
    com_initialisations = 1;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // Extra calls are ignored, and ending the last one only resets the count; registered classes
    // stay in the table.
    if (com_initialisations > 0) --com_initialisations;
}

// The arguments are ignored; only the first call in the process succeeds, and it must come from an
// initialised thread.
HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
    if (com_initialisations == 0) return CO_E_NOTINITIALIZED;
    class_table& table = classes();
    pal::lock_guard guard(table.lock);
    if (table.security_initialised) return RPC_E_TOO_LATE;
    table.security_initialised = true;
    return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* class_object, DWORD context, DWORD flags, LPDWORD cookie) {
    if (com_initialisations == 0) return CO_E_NOTINITIALIZED;
    if (class_object == nullptr || cookie == nullptr) return E_INVALIDARG;
    const bool for_servers = (context & server_contexts) != 0;
    // Classes for other contexts are never published; a suspended server class waits for
    // CoResumeClassObjects.
    const bool now = for_servers && !(flags & REGCLS_SUSPENDED);
    // Calls of other processes reach this thread through its message queue.
    if (for_servers) pal::current_thread_queue_descriptor();
    // This reference belongs to the table entry and is released by CoRevokeClassObject.
    class_object->AddRef();
    class_table& table = classes();
    DWORD number;
    {
        pal::lock_guard guard(table.lock);
        // Cookies start at 1 and go up by one for each registration.
        number = table.next_cookie++;
        // The registering thread is recorded, and other processes' calls are posted to it.
        table.entries.push_back(class_entry{clsid, class_object, number, for_servers && !now, GetCurrentThreadId()});
    }
    if (now) {
        const HRESULT published = pal::com_remote::publish(clsid, number, GetCurrentThreadId());
        if (FAILED(published)) {
            // A failed publish revokes the entry, which drops the reference taken above, and
            // *cookie is not written.
            CoRevokeClassObject(number);
            return published;
        }
    }
    *cookie = number;
    return S_OK;
}

HRESULT CoResumeClassObjects() {
    std::vector<class_entry> waiting;
    {
        class_table& table = classes();
        pal::lock_guard guard(table.lock);
        // Entries are marked as published under the lock and published after it, so a second call
        // does not publish them again, even those that failed.
        for (class_entry& entry : table.entries)
            if (entry.waiting) {
                entry.waiting = false;
                waiting.push_back(entry);
            }
    }
    HRESULT result = S_OK;
    for (const class_entry& entry : waiting) {
        const HRESULT published = pal::com_remote::publish(entry.clsid, entry.cookie, entry.apartment);
        // The first failure is returned, and the remaining classes are still published.
        if (FAILED(published) && SUCCEEDED(result)) result = published;
    }
    return result;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* object = nullptr;
    {
        class_table& table = classes();
        pal::lock_guard guard(table.lock);
        for (auto entry = table.entries.begin(); entry != table.entries.end(); ++entry)
            if (entry->cookie == cookie) {
                object = entry->object;
                table.entries.erase(entry);
                break;
            }
    }
    // A cookie that is unknown or already revoked ends here.
    if (object == nullptr) return CO_E_OBJNOTREG;
    // Withdrawing happens outside the lock, after the entry is gone.
    pal::com_remote::withdraw(cookie);
    // Released outside the lock: the object's last release may revoke or create other classes.
    object->Release();
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object) {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (com_initialisations == 0) return CO_E_NOTINITIALIZED;
    IUnknown* found = nullptr;
    {
        class_table& table = classes();
        pal::lock_guard guard(table.lock);
        // Scanning from the back lets the newest registration of a CLSID win.
        for (auto entry = table.entries.rbegin(); entry != table.entries.rend(); ++entry)
            if (entry->clsid == clsid) {
                found = entry->object;
                // The reference is taken under the lock, so a revoke on another thread cannot drop
                // the object's last reference before it is used.
                found->AddRef();
                break;
            }
    }
    if (found == nullptr) {
        // A purely in-process request looks no further.
        if (!(context & server_contexts)) return REGDB_E_CLASSNOTREG;
        // A server on another machine is not reached; the call fails without contacting anything.
        if (!names_this_machine(server_info)) return HRESULT_FROM_WIN32(1722u);
        return pal::com_remote::get_class_object(clsid, iid, object);
    }
    // The table's object is released again after the query; the caller keeps only what
    // QueryInterface gave.
    const HRESULT result = found->QueryInterface(iid, object);
    found->Release();
    return result;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    // The null server description always means this machine.
    HRESULT result = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
    // A failing factory might have written *object, so it is cleared again.
    if (FAILED(result)) *object = nullptr;
    return result;
}
