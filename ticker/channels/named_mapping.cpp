#include "channels/named_mapping.hpp"

#include "channels/everyone_security_attributes.hpp"
#include "channels/object_name.hpp"
#include "soul/os/win32_error.hpp"

named_mapping::named_mapping(std::string name, unsigned size)
    : mapping_(INVALID_HANDLE_VALUE), view_(nullptr), size_(size), existed_(false) {
    static const char what[] = "Couldn't create mapping named ";
    refuse_cut_object_name(what, name);
    everyone_security_attributes everyone;
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone, PAGE_READWRITE, 0, size, name.c_str());
    if (created == nullptr) soul::osutil::win32::throw_win32_error((what + name).c_str(), GetLastError());
    existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
    // Exactly `size` bytes: a mapping of that name made smaller elsewhere fails here rather than
    // letting a write run past its end.
    void* mapped = MapViewOfFile(created, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (mapped == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(created);
        soul::osutil::win32::throw_win32_error("Couldn't map view", error);
    }
    mapping_ = created;
    view_ = static_cast<char*>(mapped);
}

named_mapping::~named_mapping() {
    close();
}

void named_mapping::close() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
    if (mapping_ != INVALID_HANDLE_VALUE) CloseHandle(mapping_);
    mapping_ = INVALID_HANDLE_VALUE;
}
