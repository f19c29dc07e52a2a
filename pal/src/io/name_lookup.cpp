/*
 * Provides Windows Sockets name look-ups on top of the C library resolver and databases.
 * gethostbyname keeps only the distinct IPv4 addresses from getaddrinfo. getservbyname and
 * getprotobyname run the reentrant *_r functions in a per-thread buffer that grows on ERANGE.
 * getnameinfo passes its call straight through. Every result lives in thread-local storage, so a
 * pointer stays valid only until the same thread's next call of that kind. Resolver failures
 * become Windows Sockets errors through winsock_error_from_resolver.
 */
#include "pal/name_lookup.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "errors/errno_mapping.h"
#include "pal/errors.h"
#include "io/winsock_startup.h"

namespace {

// Windows Sockets error of a getaddrinfo or getnameinfo failure.
int winsock_error_from_resolver(int resolver_error, int error_number) {
    switch (resolver_error) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
    case EAI_SERVICE: return WSANO_DATA;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_MEMORY: return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
    case EAI_OVERFLOW: return WSAEFAULT;
    // EAI_SYSTEM relies on the errno the caller captured right after the resolver returned.
    case EAI_SYSTEM: return pal::winsock_error_from_errno(error_number);
    default: return WSANO_RECOVERY;
    }
}

// The storage a thread's last gethostbyname result lives in.
struct host_storage {
    // entry points into the members below, so gethostbyname refills its pointers after each change
    // to them.
    hostent entry;
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> address_list;
    // A single null is an empty alias list.
    char* no_aliases[1] = {nullptr};
};

// Room for the strings of a services or protocols database entry; grows when too small.
struct database_storage {
    servent service;
    protoent protocol;
    std::vector<char> room = std::vector<char>(1024);
};

// Thread-local, so concurrent look-ups on different threads do not overwrite each other's results.
thread_local host_storage host_result;
thread_local database_storage database_result;

// Protocols known without a protocols database.
struct known_protocol {
    const char* name;
    int number;
};
const known_protocol known_protocols[] = {{"ip", 0}, {"icmp", 1}, {"tcp", 6}, {"udp", 17}};

bool usable_name(const char* name) {
    if (!pal::winsock_started()) return false;
    // A null name fails with WSAEFAULT.
    if (name != nullptr) return true;
    WSASetLastError(WSAEFAULT);
    return false;
}

// Runs a glibc *_r look-up, growing the room while it reports ERANGE. False with the Windows
// Sockets error set when nothing was found.
template <class Lookup>
bool database_lookup(Lookup lookup) {
    for (;;) {
        bool found = false;
        int error = lookup(database_result.room.data(), database_result.room.size(), found);
        // The room doubles from 1024 bytes; once it reaches 1 MiB (1 << 20), ERANGE is no longer
        // retried and falls through as WSANO_DATA.
        if (error == ERANGE && database_result.room.size() < (1u << 20)) {
            database_result.room.resize(database_result.room.size() * 2);
            continue;
        }
        if (error == 0 && found) return true;
        // Every other error, and a clean miss, is reported as WSANO_DATA.
        WSASetLastError(WSANO_DATA);
        return false;
    }
}

}  // namespace

namespace pal {

hostent* gethostbyname(const char* name) {
    if (!usable_name(name)) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // SOCK_STREAM limits the reply to one entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(name, nullptr, &hints, &found);
    if (result != 0) {
        // errno is read at once, before anything else can change it.
        WSASetLastError(winsock_error_from_resolver(result, errno));
        return nullptr;
    }
    host_storage& storage = host_result;
    try {
        storage.name = found->ai_canonname != nullptr ? found->ai_canonname : name;
        storage.addresses.clear();
        for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
            // Non-IPv4 entries and those too short for a sockaddr_in are skipped.
            if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
            in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            bool known = false;
            // A linear scan drops an address already seen.
            for (const in_addr& earlier : storage.addresses) known = known || earlier.s_addr == address.s_addr;
            if (!known) storage.addresses.push_back(address);
        }
        storage.address_list.clear();
        // The pointers are taken only after addresses has stopped growing, so no reallocation can
        // leave them dangling; the trailing null ends the list.
        for (in_addr& address : storage.addresses) storage.address_list.push_back(reinterpret_cast<char*>(&address));
        storage.address_list.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        ::freeaddrinfo(found);
        WSASetLastError(static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        return nullptr;
    }
    ::freeaddrinfo(found);
    // A reply without a usable IPv4 address counts as no data.
    if (storage.addresses.empty()) {
        WSASetLastError(WSANO_DATA);
        return nullptr;
    }
    // h_name points into the thread's string and stays valid until its next gethostbyname.
    storage.entry.h_name = &storage.name[0];
    storage.entry.h_aliases = storage.no_aliases;
    storage.entry.h_addrtype = AF_INET;
    storage.entry.h_length = sizeof(in_addr);
    storage.entry.h_addr_list = storage.address_list.data();
    return &storage.entry;
}

servent* getservbyname(const char* name, const char* protocol) {
    if (!usable_name(name)) return nullptr;
    servent* found_entry = nullptr;
    const bool found = database_lookup([&](char* room, std::size_t size, bool& hit) {
        int error = ::getservbyname_r(name, protocol, &database_result.service, room, size, &found_entry);
        // The result pointer, not the return value, tells a hit from a miss.
        hit = found_entry != nullptr;
        return error;
    });
    return found ? found_entry : nullptr;
}

protoent* getprotobyname(const char* name) {
    if (!usable_name(name)) return nullptr;
    protoent* found_entry = nullptr;
    const bool found = database_lookup([&](char* room, std::size_t size, bool& hit) {
        int error = ::getprotobyname_r(name, &database_result.protocol, room, size, &found_entry);
        hit = found_entry != nullptr;
        return error;
    });
    if (found) return found_entry;
    // A system without a protocols database still knows the protocols the system uses.
    for (const known_protocol& known : known_protocols) {
        if (std::strcmp(known.name, name) != 0) continue;
        static thread_local char* no_aliases[1] = {nullptr};
        static thread_local std::string known_name;
        // The name is copied into thread-local storage because p_name must be a writable char*.
        known_name = known.name;
        database_result.protocol.p_name = &known_name[0];
        database_result.protocol.p_aliases = no_aliases;
        database_result.protocol.p_proto = known.number;
        return &database_result.protocol;
    }
    WSASetLastError(WSANO_DATA);
    return nullptr;
}

int getnameinfo(const sockaddr* address, socklen_t address_length, char* host, DWORD host_size, char* service,
                DWORD service_size, int flags) {
    // Unlike the other look-ups, this returns the error itself; without startup it returns
    // WSANOTINITIALISED and sets no last error.
    if (!winsock_started()) return WSANOTINITIALISED;
    if (address == nullptr) {
        WSASetLastError(WSAEFAULT);
        return WSAEFAULT;
    }
    const int result = ::getnameinfo(address, address_length, host, host_size, service, service_size, flags);
    if (result == 0) return 0;
    const int error = winsock_error_from_resolver(result, errno);
    WSASetLastError(error);
    return error;
}

}  // namespace pal
