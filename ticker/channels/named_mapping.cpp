#include "channels/named_mapping.hpp"

#include "channels/everyone_security_attributes.hpp"
#include "channels/object_name.hpp"

#include <utility>

named_mapping::named_mapping(std::string name, unsigned size, mapping_access access)
    : name_(std::move(name)), mapping_(INVALID_HANDLE_VALUE), view_(nullptr), size_(size), existed_(false) {
    static const char what[] = "Couldn't create mapping named ";
    refuse_cut_object_name(what, name_);
    const bool writes = access == mapping_access::read_write;
    everyone_security_attributes everyone;
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, &everyone, writes ? PAGE_READWRITE : PAGE_READONLY, 0,
                                        size, name_.c_str());
    if (created == nullptr) throw_object_error(what + name_, GetLastError());
    existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
    // Exactly `size` bytes: a mapping of that name made smaller elsewhere fails here rather than
    // letting a write run past its end.
    void* mapped = MapViewOfFile(created, writes ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, size);
    if (mapped == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(created);
        throw_view_error(name_, size, error);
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

bool named_mapping::file_cut() const {
    if (view_ == nullptr) return false;
    // A read past the file's end makes the view lost (zero pages take its place), so reading the
    // last byte finds a cut anywhere under the view, not only under the pages read so far.
    static_cast<void>(*static_cast<volatile const char*>(view_ + size_ - 1));
    return lost();
}
