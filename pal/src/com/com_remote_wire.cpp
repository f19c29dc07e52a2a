/*
 * Turns requests and replies into the COM socket's little-endian bytes and reads them back.
 * wire_writer appends to `bytes`, whose first four bytes are held back until frame() writes the
 * length into them. wire_reader walks a fixed range with a cursor and returns false instead of
 * reading past its end. A VARIANT travels as a type tag and then its value, and arrays recurse
 * into their elements. The reader caps nesting depth and checks element counts against the bytes
 * left before it allocates. Interfaces cross the socket as numbers, through callbacks that the
 * caller supplies.
 */
#include "com/com_remote_wire.h"

#include <cstring>
#include <vector>

namespace pal {
namespace com_remote {

namespace {

// An all-ones unit count marks a null BSTR. A real BSTR cannot have that count, because
// SysAllocStringLen refuses any length above 2147483644.
const std::uint32_t null_text = 0xFFFFFFFFu;
// Arrays of VARIANTs of arrays nest; a frame may not nest them deeper than this.
const int deepest = 8;

// These five element types are the only ones either side accepts for arrays. The writer answers
// any other with DISP_E_BADVARTYPE, and the reader fails on it.
bool array_element_carried(VARTYPE type) {
    return type == VT_BSTR || type == VT_VARIANT || type == VT_I4 || type == VT_INT || type == VT_UI1;
}

// The fewest bytes one element takes on the socket, so a count can be checked against what is
// left before anything is made.
std::size_t least_element_bytes(VARTYPE type) {
    // A BSTR takes at least its 4-byte count and a VARIANT at least its 2-byte tag; the default of
    // 4 covers VT_I4 and VT_INT.
    switch (type) {
    case VT_BSTR: return 4;
    case VT_VARIANT: return 2;
    case VT_UI1: return 1;
    default: return 4;
    }
}

}  // namespace

void wire_writer::u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
}

// Built from smaller writes, low half first, so 0x11223344 goes out as 44 33 22 11 on any host.
void wire_writer::u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
}

void wire_writer::u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32));
}

// Each GUID field is written little-endian and Data4 byte by byte, giving 16 bytes.
void wire_writer::guid(REFGUID value) {
    u32(value.Data1);
    u16(value.Data2);
    u16(value.Data3);
    for (BYTE byte : value.Data4) u8(byte);
}

// A null BSTR is sent as the count alone, with no units. Each unit goes out low byte then high
// byte, after one resize that makes room for all of them.
void wire_writer::text(BSTR value) {
    if (value == nullptr) return u32(null_text);
    const UINT length = SysStringLen(value);
    u32(length);
    const std::size_t at = bytes.size();
    bytes.resize(at + 2u * length);
    char* to = &bytes[at];
    for (UINT i = 0; i < length; ++i) {
        to[2 * i] = static_cast<char>(value[i] & 0xFF);
        to[2 * i + 1] = static_cast<char>(value[i] >> 8);
    }
}

HRESULT wire_writer::variant(const VARIANT& value, const object_out& objects) {
    const VARIANT* at = &value;
    // Only one level of VT_BYREF|VT_VARIANT is unwrapped. The inner VARIANT may still be a
    // reference to a scalar, which `field` reads through.
    if ((at->vt & VT_BYREF) && at->vt == (VT_BYREF | VT_VARIANT)) {
        if (at->pvarVal == nullptr) return E_INVALIDARG;
        at = at->pvarVal;
    }
    VARTYPE type = at->vt;
    const bool by_reference = (type & VT_BYREF) != 0;
    // The tag written below lacks VT_BYREF, so the reader always sees a plain value.
    type = static_cast<VARTYPE>(type & ~VT_BYREF);
    if (by_reference && at->byref == nullptr) return E_INVALIDARG;
    // The value itself, read through a reference.
    auto field = [&](auto direct) -> decltype(direct) {
        return by_reference ? *static_cast<const decltype(direct)*>(at->byref) : direct;
    };
    if (type & VT_ARRAY) {
        const VARTYPE element = static_cast<VARTYPE>(type & VT_TYPEMASK);
        SAFEARRAY* array = field(at->parray);
        VARTYPE stored = VT_EMPTY;
        // The array's own element type must match the tag's, so a VT_ARRAY|VT_I4 that holds a
        // VT_BSTR array is refused.
        if (!array_element_carried(element) ||
            (array != nullptr && (FAILED(SafeArrayGetVartype(array, &stored)) || stored != element)))
            return DISP_E_BADVARTYPE;
        // A null array is sent as zero dimensions, which the reader turns back into a null parray.
        if (array == nullptr) return u16(type), u16(0), S_OK;
        // Access refuses a descriptor that announces more than the array holds, so the count
        // below is what the storage holds.
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) return E_INVALIDARG;
        u16(type);
        u16(array->cDims);
        std::size_t count = 1;
        for (USHORT d = 0; d < array->cDims; ++d) {
            u32(array->rgsabound[d].cElements);
            // The lower bound's bits go out as a u32, and the reader casts them back to LONG.
            u32(static_cast<std::uint32_t>(array->rgsabound[d].lLbound));
            count *= array->rgsabound[d].cElements;
        }
        HRESULT written = S_OK;
        // Stops at the first nested VARIANT that fails. The bytes already written stay in `bytes`.
        for (std::size_t i = 0; i < count && SUCCEEDED(written); ++i) {
            switch (element) {
            case VT_BSTR: text(static_cast<BSTR*>(data)[i]); break;
            case VT_VARIANT: written = variant(static_cast<VARIANT*>(data)[i], objects); break;
            case VT_UI1: u8(static_cast<BYTE*>(data)[i]); break;
            // VT_I4 and VT_INT elements are both read as LONG, four bytes each.
            default: u32(static_cast<std::uint32_t>(static_cast<LONG*>(data)[i])); break;
            }
        }
        // Reached on every path once access has succeeded, so the lock count returns to where it
        // was.
        SafeArrayUnaccessData(array);
        return written;
    }
    switch (type) {
    case VT_EMPTY:
    case VT_NULL: u16(type); return S_OK;
    case VT_I1:
    // VT_I1 shares the one byte of bVal.
    case VT_UI1: u16(type), u8(field(at->bVal)); return S_OK;
    case VT_I2:
    case VT_UI2: u16(type), u16(field(at->uiVal)); return S_OK;
    // VARIANT_TRUE (-1) goes out as 0xFFFF.
    case VT_BOOL: u16(type), u16(static_cast<std::uint16_t>(field(at->boolVal))); return S_OK;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    // Every 32-bit integer type and VT_ERROR is sent as the bits of ulVal.
    case VT_ERROR: u16(type), u32(field(at->ulVal)); return S_OK;
    case VT_R4: {
        const float real = field(at->fltVal);
        std::uint32_t bits;
        // The float's bits are copied rather than converted, and the reader puts them back into
        // the same union storage.
        std::memcpy(&bits, &real, sizeof bits);
        u16(type), u32(bits);
        return S_OK;
    }
    case VT_R8: {
        const double real = field(at->dblVal);
        std::uint64_t bits;
        std::memcpy(&bits, &real, sizeof bits);
        u16(type), u64(bits);
        return S_OK;
    }
    case VT_BSTR: u16(type), text(field(at->bstrVal)); return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* object = field(at->punkVal);
        // A null interface is sent as 0 without calling `objects`.
        std::uint32_t number = 0;
        if (object != nullptr) {
            const HRESULT found = objects(object, number);
            if (FAILED(found)) return found;
        }
        u16(type), u32(number);
        return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
    }
}

std::string& wire_writer::frame() {
    // The length excludes the 4-byte prefix that clear() reserved. For example, 10 bytes in all
    // give 06 00 00 00.
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size() - 4);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
    return bytes;
}

bool wire_reader::take(void* to, std::size_t size) {
    // A failing take leaves the cursor where it was.
    if (left() < size) return false;
    std::memcpy(to, at_, size);
    at_ += size;
    return true;
}

bool wire_reader::u8(std::uint8_t& value) {
    return take(&value, 1);
}

bool wire_reader::u16(std::uint16_t& value) {
    unsigned char b[2];
    if (!take(b, 2)) return false;
    // Reassembles low byte first, matching the writer.
    value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool wire_reader::u32(std::uint32_t& value) {
    std::uint16_t low, high;
    if (!u16(low) || !u16(high)) return false;
    value = low | (static_cast<std::uint32_t>(high) << 16);
    return true;
}

bool wire_reader::u64(std::uint64_t& value) {
    std::uint32_t low, high;
    if (!u32(low) || !u32(high)) return false;
    value = low | (static_cast<std::uint64_t>(high) << 32);
    return true;
}

bool wire_reader::guid(GUID& value) {
    return u32(value.Data1) && u16(value.Data2) && u16(value.Data3) && take(value.Data4, sizeof value.Data4);
}

bool wire_reader::text(BSTR& value) {
    value = nullptr;
    std::uint32_t length;
    if (!u32(length)) return false;
    // An all-ones count yields a null BSTR and still succeeds.
    if (length == null_text) return true;
    // Dividing instead of multiplying keeps a huge count from overflowing. With 10 bytes left, at
    // most 5 units are accepted.
    if (left() / 2 < length) return false;
    value = SysAllocStringLen(nullptr, length);
    if (value == nullptr) return false;
    const unsigned char* units = reinterpret_cast<const unsigned char*>(at_);
    for (std::uint32_t i = 0; i < length; ++i) value[i] = static_cast<OLECHAR>(units[2 * i] | (units[2 * i + 1] << 8));
    at_ += 2u * length;
    return true;
}

bool wire_reader::variant(VARIANT& value, const object_in& objects) {
    return variant_at(value, objects, 0);
}

bool wire_reader::array(VARTYPE element, SAFEARRAY*& made, const object_in& objects, int depth) {
    // made is nulled first, so a false return from here on leaves nothing for the caller to free.
    made = nullptr;
    std::uint16_t dims;
    if (!u16(dims)) return false;
    // Zero dimensions stand for the writer's null array.
    if (dims == 0) return true;
    // More than eight dimensions are refused.
    if (dims > 8) return false;
    std::vector<SAFEARRAYBOUND> bounds(dims);
    std::size_t count = 1;
    for (SAFEARRAYBOUND& bound : bounds) {
        std::uint32_t lower;
        if (!u32(bound.cElements) || !u32(lower)) return false;
        bound.lLbound = static_cast<LONG>(lower);
        // Every element takes bytes, so no count beyond what is left is believed.
        if (bound.cElements != 0 && count > left() / bound.cElements) return false;
        count *= bound.cElements;
    }
    // With 100 bytes left, 30 BSTRs would need at least 120 bytes, so the frame is refused before
    // SafeArrayCreate runs.
    if (count > left() / least_element_bytes(element)) return false;
    // SafeArrayCreate zeroes the storage, so destroying after a failure partway frees only the
    // elements already read.
    made = SafeArrayCreate(element, dims, bounds.data());
    if (made == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) {
        bool read = false;
        switch (element) {
        case VT_BSTR: read = text(static_cast<BSTR*>(made->pvData)[i]); break;
        // Each VARIANT inside an array is one level deeper.
        case VT_VARIANT: read = variant_at(static_cast<VARIANT*>(made->pvData)[i], objects, depth + 1); break;
        case VT_UI1: read = u8(static_cast<BYTE*>(made->pvData)[i]); break;
        default: {
            std::uint32_t number;
            read = u32(number);
            static_cast<LONG*>(made->pvData)[i] = static_cast<LONG>(number);
            break;
        }
        }
        if (!read) {
            // Frees the elements read so far along with the array.
            SafeArrayDestroy(made);
            made = nullptr;
            return false;
        }
    }
    return true;
}

bool wire_reader::variant_at(VARIANT& value, const object_in& objects, int depth) {
    // Initialized first, so every failure leaves the VARIANT empty.
    VariantInit(&value);
    // The top VARIANT is depth 0, so levels 0 through 8 are read and a ninth nested array level
    // fails.
    if (depth > deepest) return false;
    std::uint16_t type;
    if (!u16(type)) return false;
    if (type & VT_ARRAY) {
        const VARTYPE element = static_cast<VARTYPE>(type & VT_TYPEMASK);
        // Only the array flag and element bits may be set; VT_BYREF and other flags are refused,
        // since the writer never sends them.
        if ((type & ~(VT_ARRAY | VT_TYPEMASK)) != 0 || !array_element_carried(element)) return false;
        SAFEARRAY* made;
        if (!array(element, made, objects, depth)) return false;
        value.vt = type;
        value.parray = made;
        return true;
    }
    bool read = false;
    switch (type) {
    case VT_EMPTY:
    case VT_NULL: read = true; break;
    case VT_I1:
    case VT_UI1: read = u8(value.bVal); break;
    case VT_I2:
    case VT_UI2:
    // VT_BOOL's 16 bits go into uiVal, which shares storage with boolVal.
    case VT_BOOL: read = u16(value.uiVal); break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    // VT_R4's bits go into ulVal, which shares storage with fltVal.
    case VT_R4: read = u32(value.ulVal); break;
    case VT_R8: {
        std::uint64_t bits;
        read = u64(bits);
        std::memcpy(&value.dblVal, &bits, sizeof bits);
        break;
    }
    case VT_BSTR: read = text(value.bstrVal); break;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        std::uint32_t number;
        IUnknown* object = nullptr;
        // Number 0 becomes a null interface without calling `objects`. Otherwise `objects`
        // supplies the reference the VARIANT then holds.
        read = u32(number) && (number == 0 || SUCCEEDED(objects(number, type, object)));
        value.punkVal = object;
        break;
    }
    default: return false;
    }
    if (!read) {
        if (type == VT_BSTR) SysFreeString(value.bstrVal);
        VariantInit(&value);
        return false;
    }
    // vt is set only once the value is complete.
    value.vt = type;
    return true;
}

}  // namespace com_remote
}  // namespace pal
