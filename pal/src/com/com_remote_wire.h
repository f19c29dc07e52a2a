// The bytes of the COM socket (com_remote.h). A frame is a 32-bit little-endian length, then that
// many bytes: a request of the client, or the server's reply to the last one. One request is
// answered at a time; a release has no reply.
//   create:  kind, IID                          -> HRESULT, object number
//   query:   kind, object, IID                  -> HRESULT, object number
//   release: kind, object
//   invoke:  kind, object, DISPID, flags, count, arguments (first declared first)
//                                               -> HRESULT, argument error, result
//   names:   kind, object, count, names         -> HRESULT, count, DISPIDs
// A VARIANT is its type, then its value: integers and reals little-endian, a BSTR as its unit
// count (all ones for a null BSTR) and its UTF-16 units, an interface as the number of the object
// in the server's table of that client (0 for null), an array as its dimensions (count and lower
// bound each) and its elements. A reader that meets anything else fails, and the connection ends.
// Any thread; a writer or reader is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pal/oleauto.h"

namespace pal {
namespace com_remote {

enum request_kind : std::uint8_t { create_request = 1, query_request, release_request, invoke_request, names_request };

// Turns an interface of a VARIANT into an object number, and back (with one reference the
// VARIANT then owns); a failure fails the whole value.
typedef std::function<HRESULT(IUnknown* object, std::uint32_t& number)> object_out;
typedef std::function<HRESULT(std::uint32_t number, VARTYPE type, IUnknown*& object)> object_in;

class wire_writer {
public:
    std::string bytes;

    wire_writer() { clear(); }
    // Empty again but for the room for the frame length; what the bytes took is kept.
    void clear() { bytes.assign(4, '\0'); }
    void u8(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void guid(REFGUID value);
    void text(BSTR value);
    // By-reference values are written as what they point at. DISP_E_BADVARTYPE for a type the
    // socket does not carry, or the failure of `objects`.
    HRESULT variant(const VARIANT& value, const object_out& objects);
    // The frame: the length written in front.
    std::string& frame();
};

class wire_reader {
public:
    wire_reader(const char* data, std::size_t size) : at_(data), end_(data + size) {}
    bool u8(std::uint8_t& value);
    bool u16(std::uint16_t& value);
    bool u32(std::uint32_t& value);
    bool u64(std::uint64_t& value);
    bool guid(GUID& value);
    // A new BSTR (null for a null one); false when the bytes run out or memory does.
    bool text(BSTR& value);
    // A new VARIANT the caller clears; false (the VARIANT empty) for bytes that do not read.
    bool variant(VARIANT& value, const object_in& objects);
    bool at_end() const { return at_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

private:
    bool variant_at(VARIANT& value, const object_in& objects, int depth);
    bool array(VARTYPE element, SAFEARRAY*& array, const object_in& objects, int depth);
    bool take(void* to, std::size_t size);

    const char* at_;
    const char* end_;
};

}  // namespace com_remote
}  // namespace pal
