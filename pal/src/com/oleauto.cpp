/*
 * Implements BSTR, SAFEARRAY and VARIANT functions of OLE Automation in portable code. A BSTR
 * points just past a 4-byte unit count. A SAFEARRAY descriptor lives inside a hidden block that
 * also records its element type, dimension count and storage capacity, and every accessor checks
 * the descriptor against that block before touching storage. Ownership passes between the layers:
 * VariantClear destroys arrays through SafeArrayDestroy, whose element clearing calls VariantClear
 * for VARIANT arrays, and VariantCopy and SafeArrayCopy recurse through copy_element in the same
 * way. VariantChangeType first reads through one reference level and then converts the plain
 * value.
 */
#include "pal/oleauto.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

// ---- BSTR: a 4-byte unit count, then the units and a NUL unit; the BSTR points at the units.

namespace {

// The count sits this many bytes before the first unit.
const std::size_t bstr_header = sizeof(std::uint32_t);
static_assert(bstr_header % alignof(OLECHAR) == 0, "the units follow the count aligned");

// Steps back from the units to the count. This is valid only for BSTRs made by SysAllocStringLen.
std::uint32_t* bstr_count(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - bstr_header);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Keeps the whole block within 32 bits. The limit is (4294967295 - 4) / 2 - 1 = 2147483644
    // units, and then 4 + (2147483644 + 1) * 2 = 4294967294 bytes.
    if (length > (std::numeric_limits<std::uint32_t>::max() - bstr_header) / sizeof(OLECHAR) - 1) return nullptr;
    void* block = std::malloc(bstr_header + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR));
    if (block == nullptr) return nullptr;
    *static_cast<std::uint32_t*>(block) = length;
    BSTR units = reinterpret_cast<BSTR>(static_cast<char*>(block) + bstr_header);
    // With no source text, the units are zeroed so the caller can fill them.
    if (text != nullptr)
        std::memcpy(units, text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
    else
        std::memset(units, 0, static_cast<std::size_t>(length) * sizeof(OLECHAR));
    // The trailing NUL makes the units a terminated string; the count does not include it.
    units[length] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

// Frees from the count, which is where the block starts.
void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(bstr_count(text));
}

UINT SysStringLen(BSTR text) {
    // A null BSTR counts as 0 units, the same as an empty one.
    return text == nullptr ? 0u : *bstr_count(text);
}

UINT SysStringByteLen(BSTR text) {
    return SysStringLen(text) * static_cast<UINT>(sizeof(OLECHAR));
}

// ---- SAFEARRAY: the element type sits in a prefix before the descriptor; the bounds follow
// it, one per dimension, dimension 1 first.

namespace {

// What the array was made with, beside the descriptor a caller may write to: the element storage
// and the bounds are walked only as far as they were made, whatever the descriptor says now.
struct array_block {
    // The element type at creation, which SafeArrayGetVartype and the element routines read
    // instead of fFeatures.
    VARTYPE type;
    // The dimension count at creation, compared against cDims before any access.
    USHORT dims;
    std::size_t capacity;  // elements of the storage
    // The descriptor comes last, so bounds past the first run beyond the struct into the extra
    // room create_array allocates.
    alignas(std::max_align_t) SAFEARRAY array;
};

// Walks back from the descriptor to its block. This is valid only for arrays made by create_array.
array_block* block_of(SAFEARRAY* array) {
    return reinterpret_cast<array_block*>(reinterpret_cast<char*>(array) - offsetof(array_block, array));
}

// Zero marks an element type that create_array refuses and that is_known_type rejects for arrays.
std::size_t element_size(VARTYPE type) {
    switch (type) {
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_I4: return sizeof(LONG);
    case VT_INT: return sizeof(INT);
    case VT_UI1: return sizeof(BYTE);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    default: return 0;
    }
}

USHORT features_of(VARTYPE type) {
    switch (type) {
    case VT_BSTR: return FADF_BSTR;
    case VT_VARIANT: return FADF_VARIANT;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    default: return 0;
    }
}

// Number of elements the bounds give, or false when it does not fit in memory's counting.
bool bounds_count(const SAFEARRAY* array, std::size_t& count) {
    // Bounds of 3 and 4 give 12, and any zero bound gives 0. A product that would pass SIZE_MAX
    // fails.
    count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        const std::size_t n = array->rgsabound[d].cElements;
        if (n != 0 && count > std::numeric_limits<std::size_t>::max() / n) return false;
        count *= n;
    }
    return true;
}

// The last index of a dimension, computed without overflow.
long long last_index(const SAFEARRAYBOUND& bound) {
    // Done in long long, so a LONG lower bound plus a 32-bit count cannot wrap. Lower bound 10
    // with 5 elements gives 14.
    return static_cast<long long>(bound.lLbound) + static_cast<long long>(bound.cElements) - 1;
}

// Number of elements the descriptor announces, or false when it no longer matches what the array
// was made with: other dimensions, more elements than the storage holds, or an index beyond LONG.
bool element_count(SAFEARRAY* array, std::size_t& count) {
    const array_block* block = block_of(array);
    // capacity is fixed at creation. An array made 3 by 4 holds 12, so if its first bound is later
    // rewritten to 5, the 20 elements exceed 12 and every accessor refuses it.
    if (array->cDims != block->dims || !bounds_count(array, count) || count > block->capacity) return false;
    for (USHORT d = 0; d < array->cDims; ++d)
        if (last_index(array->rgsabound[d]) > std::numeric_limits<LONG>::max()) return false;
    return true;
}

SAFEARRAY* create_array(VARTYPE type, UINT dims, const SAFEARRAYBOUND* bounds) {
    const std::size_t size = element_size(type);
    if (size == 0 || dims == 0 || dims > 0xFFFFu || bounds == nullptr) return nullptr;
    // Every element must have an index a LONG can hold.
    for (UINT d = 0; d < dims; ++d)
        if (last_index(bounds[d]) > std::numeric_limits<LONG>::max()) return nullptr;
    // The SAFEARRAY already holds one bound, so dims - 1 more are added.
    const std::size_t bytes = sizeof(array_block) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    // calloc leaves cLocks at 0 and pvData null.
    void* memory = std::calloc(1, bytes);
    if (memory == nullptr) return nullptr;
    array_block* block = static_cast<array_block*>(memory);
    block->type = type;
    block->dims = static_cast<USHORT>(dims);
    SAFEARRAY* array = &block->array;
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = features_of(type);
    array->cbElements = static_cast<ULONG>(size);
    for (UINT d = 0; d < dims; ++d) array->rgsabound[d] = bounds[d];
    std::size_t count = 0;
    // count * size must also fit in size_t before the storage is allocated.
    if (!bounds_count(array, count) || count > std::numeric_limits<std::size_t>::max() / size) {
        std::free(memory);
        return nullptr;
    }
    block->capacity = count;
    // A zero-element array keeps pvData null, so SafeArrayDestroy skips clearing it and AccessData
    // hands back null.
    if (count != 0) {
        array->pvData = std::calloc(count, size);
        if (array->pvData == nullptr) {
            std::free(memory);
            return nullptr;
        }
    }
    return array;
}

// Frees what the elements of the storage own and zeroes them.
void clear_elements(SAFEARRAY* array) {
    // Walks the capacity made at creation, not the descriptor's current bounds.
    const std::size_t count = block_of(array)->capacity;
    const VARTYPE type = block_of(array)->type;
    for (std::size_t i = 0; i < count; ++i) {
        switch (type) {
        case VT_BSTR: {
            BSTR& text = static_cast<BSTR*>(array->pvData)[i];
            SysFreeString(text);
            // Nulled so a later clear or free finds nothing left to release.
            text = nullptr;
            break;
        }
        case VT_VARIANT: VariantClear(&static_cast<VARIANT*>(array->pvData)[i]); break;
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown*& object = static_cast<IUnknown**>(array->pvData)[i];
            if (object != nullptr) object->Release();
            object = nullptr;
            break;
        }
        default: break;
        }
    }
}

// Copies one element of the array's type from `from` into the zeroed or cleared `to`.
HRESULT copy_element(VARTYPE type, const void* from, void* to, std::size_t size) {
    // A null BSTR stays null and a non-null one gets a fresh copy. A VARIANT is initialized first,
    // so VariantCopy's clear of the destination frees nothing. An interface is shared with one
    // added reference.
    switch (type) {
    case VT_BSTR: {
        const BSTR text = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (text != nullptr && (copy = SysAllocStringLen(text, SysStringLen(text))) == nullptr) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = copy;
        return S_OK;
    }
    case VT_VARIANT:
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* object = *static_cast<IUnknown* const*>(from);
        if (object != nullptr) object->AddRef();
        *static_cast<IUnknown**>(to) = object;
        return S_OK;
    }
    default: std::memcpy(to, from, size); return S_OK;
    }
}

// Byte offset of the element at `indices`, or false when one is out of bounds or the descriptor
// no longer matches the storage.
bool element_offset(SAFEARRAY* array, const LONG* indices, std::size_t& offset) {
    std::size_t count = 0;
    if (!element_count(array, count)) return false;
    std::size_t index = 0;
    std::size_t stride = 1;
    // Dimension 1 (rgsabound[0]) varies fastest. With bounds {3, lower 0} and {4, lower 1},
    // indices {2, 3} give 2 + (3 - 1) * 3 = 8, so the offset is 8 * cbElements.
    for (USHORT d = 0; d < array->cDims; ++d) {
        const SAFEARRAYBOUND& bound = array->rgsabound[d];
        const long long at = static_cast<long long>(indices[d]) - bound.lLbound;
        // Computed in long long, so an index far below the lower bound cannot wrap into range.
        if (at < 0 || at >= static_cast<long long>(bound.cElements)) return false;
        index += static_cast<std::size_t>(at) * stride;
        stride *= bound.cElements;
    }
    offset = index * array->cbElements;
    return true;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds) {
    return create_array(type, dims, bounds);
}

// A single dimension with `count` elements starting at lower_bound.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG count) {
    SAFEARRAYBOUND bound = {count, lower_bound};
    return create_array(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    // A locked array is refused and stays intact. Otherwise what the elements own is released,
    // then the storage, then the block.
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    if (array->pvData != nullptr) {
        clear_elements(array);
        std::free(array->pvData);
    }
    std::free(block_of(array));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    std::size_t count = 0;
    if (array == nullptr || data == nullptr || !element_count(array, count)) return E_INVALIDARG;
    // The lock makes SafeArrayDestroy refuse the array until SafeArrayUnaccessData. A zero-element
    // array yields null data.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    // An unlock without a matching lock is refused, leaving cLocks unchanged.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    std::size_t count = 0;
    if (array == nullptr || bound == nullptr || !element_count(array, count)) return E_INVALIDARG;
    // Dimensions are numbered from 1.
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    *bound = array->rgsabound[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    std::size_t count = 0;
    if (array == nullptr || bound == nullptr || !element_count(array, count)) return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    // Fits: element_count has checked every last index.
    *bound = static_cast<LONG>(last_index(array->rgsabound[dim - 1]));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array == nullptr ? 0u : array->cDims;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (array == nullptr || type == nullptr) return E_INVALIDARG;
    *type = block_of(array)->type;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
    std::size_t offset = 0;
    if (!element_offset(array, indices, offset)) return DISP_E_BADINDEX;
    // `value` receives its own copy: a new BSTR, an interface with an added reference, or a
    // VariantCopy.
    return copy_element(block_of(array)->type, static_cast<char*>(array->pvData) + offset, value, array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    if (array == nullptr || indices == nullptr || value == nullptr) return E_INVALIDARG;
    std::size_t offset = 0;
    if (!element_offset(array, indices, offset)) return DISP_E_BADINDEX;
    const VARTYPE type = block_of(array)->type;
    char* slot = static_cast<char*>(array->pvData) + offset;
    // A BSTR or interface is passed as itself, other elements by their address. Copy first, so
    // that putting an element onto itself keeps it.
    const bool passed_as_pointer = type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN;
    const void* from = passed_as_pointer ? static_cast<const void*>(&value) : value;
    // Large enough for the biggest element this file makes, a VARIANT. The slot is left untouched
    // if the copy fails.
    alignas(std::max_align_t) char copy[sizeof(VARIANT)] = {};
    const HRESULT result = copy_element(type, from, copy, array->cbElements);
    if (FAILED(result)) return result;
    switch (type) {
    case VT_BSTR: SysFreeString(*reinterpret_cast<BSTR*>(slot)); break;
    case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(slot)); break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (IUnknown* old = *reinterpret_cast<IUnknown**>(slot)) old->Release();
        break;
    default: break;
    }
    // The old element has been released, so the copy takes its place without a leak.
    std::memcpy(slot, copy, array->cbElements);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
    if (array == nullptr || copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    std::size_t count = 0;
    if (!element_count(array, count)) return E_INVALIDARG;
    const VARTYPE type = block_of(array)->type;
    // Same type and bounds, with storage zeroed, so SafeArrayDestroy on a partial copy frees only
    // the elements copied.
    SAFEARRAY* result = create_array(type, array->cDims, array->rgsabound);
    if (result == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * array->cbElements;
        const HRESULT copied = copy_element(type, static_cast<char*>(array->pvData) + at,
                                            static_cast<char*>(result->pvData) + at, array->cbElements);
        if (FAILED(copied)) {
            SafeArrayDestroy(result);
            return copied;
        }
    }
    *copy = result;
    return S_OK;
}

// ---- VARIANT ----

namespace {

// Types whose value owns nothing, so clearing or copying them touches only the bits.
bool is_plain_type(VARTYPE type) {
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_HRESULT: return true;
    default: return false;
    }
}

bool is_known_type(VARTYPE type) {
    // A reference owns nothing that VariantClear would free, so every VT_BYREF tag passes.
    if (type & VT_BYREF) return true;
    // An array is known only if its element type is one create_array can make.
    if (type & VT_ARRAY) return element_size(type & VT_TYPEMASK) != 0;
    return is_plain_type(type) || type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN;
}

// The value a by-reference VARIANT points at, as a VARIANT that owns nothing; the source
// itself when it is no reference. False for a reference to a type not read through.
bool dereference(const VARIANT& source, VARIANT& view) {
    // The view shares pointers with the source and must not be cleared. A reference to a VARIANT
    // that is itself a reference is refused, as is any by-reference type not listed.
    view = source;
    if (!(source.vt & VT_BYREF)) return true;
    const VARTYPE type = source.vt & ~VT_BYREF;
    if (source.byref == nullptr) return false;
    view.vt = type;
    switch (type) {
    case VT_VARIANT: {
        const VARIANT& inner = *source.pvarVal;
        if (inner.vt & VT_BYREF) return false;
        view = inner;
        return true;
    }
    case VT_I4: view.lVal = *source.plVal; return true;
    case VT_INT: view.intVal = *source.pintVal; return true;
    case VT_I2: view.iVal = *source.piVal; return true;
    case VT_BSTR: view.bstrVal = *source.pbstrVal; return true;
    case VT_R8: view.dblVal = *static_cast<double*>(source.byref); return true;
    case VT_BOOL: view.boolVal = *static_cast<VARIANT_BOOL*>(source.byref); return true;
    case VT_UI1: view.bVal = *static_cast<BYTE*>(source.byref); return true;
    default: return false;
    }
}

// Reads decimal text: optional blanks, a sign, digits with an optional fraction, blanks.
bool parse_number(BSTR text, double& value) {
    const UINT length = SysStringLen(text);
    std::string narrow;
    for (UINT i = 0; i < length; ++i) {
        const auto unit = static_cast<std::uint32_t>(text[i]);
        // Non-ASCII units and embedded NULs reject the text.
        if (unit == 0 || unit > 0x7F) return false;
        narrow += static_cast<char>(unit);
    }
    const std::size_t first = narrow.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    const std::size_t last = narrow.find_last_not_of(" \t");
    const std::string number = narrow.substr(first, last - first + 1);
    // This filter stops strtod from accepting exponents, hex, "inf" or "nan". " 12.5 " reads as
    // 12.5, while "1e3" and "+-" fail.
    if (number.find_first_not_of("+-0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    value = std::strtod(number.c_str(), &end);
    // All the trimmed text must be consumed and the result finite, so a 400-digit number that
    // overflows to infinity fails.
    return end != number.c_str() && *end == '\0' && std::isfinite(value);
}

// The value of a numeric, boolean, empty or text VARIANT as a double.
HRESULT numeric_value(const VARIANT& value, double& number) {
    switch (value.vt) {
    case VT_EMPTY: number = 0; return S_OK;
    case VT_I2: number = value.iVal; return S_OK;
    case VT_I4: number = value.lVal; return S_OK;
    case VT_INT: number = value.intVal; return S_OK;
    case VT_I1: number = value.cVal; return S_OK;
    case VT_UI1: number = value.bVal; return S_OK;
    case VT_UI2: number = value.uiVal; return S_OK;
    case VT_UI4: number = value.ulVal; return S_OK;
    case VT_UINT: number = value.uintVal; return S_OK;
    case VT_R4: number = value.fltVal; return S_OK;
    case VT_R8: number = value.dblVal; return S_OK;
    // VARIANT_TRUE counts as -1.
    case VT_BOOL: number = value.boolVal ? -1 : 0; return S_OK;
    case VT_BSTR: return parse_number(value.bstrVal, number) ? S_OK : DISP_E_TYPEMISMATCH;
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Integers round half to even, as Automation does.
HRESULT to_integer(double number, double low, double high, long long& result) {
    // nearbyint follows the current rounding mode; under the default mode 2.5 gives 2 and 3.5
    // gives 4. The range is checked after rounding, so for VT_UI4, -0.4 becomes 0 but -0.6 becomes
    // -1 and overflows.
    const double rounded = std::nearbyint(number);
    if (rounded < low || rounded > high) return DISP_E_OVERFLOW;
    result = static_cast<long long>(rounded);
    return S_OK;
}

BSTR text_of(const std::string& narrow) {
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(narrow.size()));
    if (text == nullptr) return nullptr;
    // Each char is widened to one unit, which matches the ASCII that snprintf and to_string
    // produce.
    for (std::size_t i = 0; i < narrow.size(); ++i) text[i] = static_cast<OLECHAR>(narrow[i]);
    return text;
}

HRESULT convert(const VARIANT& from, VARTYPE type, VARIANT& to) {
    VariantInit(&to);
    if (from.vt == type) return VariantCopy(&to, &from);
    // NULL sources, array sources, and array or reference targets are not converted.
    if (from.vt == VT_NULL || (from.vt & VT_ARRAY) || (type & (VT_ARRAY | VT_BYREF))) return DISP_E_TYPEMISMATCH;
    if (type == VT_BSTR) {
        if (from.vt == VT_EMPTY) {
            // An empty source gives a zero-length BSTR, not a null one.
            to.bstrVal = SysAllocStringLen(nullptr, 0);
        } else if (from.vt == VT_R4 || from.vt == VT_R8) {
            char buffer[64];
            // Fifteen significant digits in %G style, so 0.1 becomes "0.1" and 1e20 becomes
            // "1E+20".
            std::snprintf(buffer, sizeof buffer, "%.15G", from.vt == VT_R4 ? double(from.fltVal) : from.dblVal);
            to.bstrVal = text_of(buffer);
        } else {
            double number = 0;
            if (from.vt == VT_BSTR || FAILED(numeric_value(from, number))) return DISP_E_TYPEMISMATCH;
            // Other numbers are truncated to an integer, so VARIANT_TRUE gives "-1" and 7.9 gives
            // "7".
            to.bstrVal = text_of(std::to_string(static_cast<long long>(number)));
        }
        if (to.bstrVal == nullptr) return E_OUTOFMEMORY;
        to.vt = VT_BSTR;
        return S_OK;
    }
    double number = 0;
    HRESULT result = numeric_value(from, number);
    if (FAILED(result)) return result;
    long long integer = 0;
    switch (type) {
    case VT_I4:
    case VT_INT:
        if (FAILED(result = to_integer(number, INT_MIN, INT_MAX, integer))) return result;
        to.lVal = static_cast<LONG>(integer);
        break;
    case VT_UI4:
    case VT_UINT:
        if (FAILED(result = to_integer(number, 0, UINT_MAX, integer))) return result;
        to.ulVal = static_cast<ULONG>(integer);
        break;
    case VT_I2:
        if (FAILED(result = to_integer(number, SHRT_MIN, SHRT_MAX, integer))) return result;
        to.iVal = static_cast<short>(integer);
        break;
    case VT_UI2:
        if (FAILED(result = to_integer(number, 0, USHRT_MAX, integer))) return result;
        to.uiVal = static_cast<USHORT>(integer);
        break;
    case VT_I1:
        if (FAILED(result = to_integer(number, SCHAR_MIN, SCHAR_MAX, integer))) return result;
        to.cVal = static_cast<signed char>(integer);
        break;
    case VT_UI1:
        if (FAILED(result = to_integer(number, 0, UCHAR_MAX, integer))) return result;
        to.bVal = static_cast<BYTE>(integer);
        break;
    case VT_R8: to.dblVal = number; break;
    case VT_R4:
        // A value beyond FLT_MAX overflows instead of becoming infinity.
        if (std::fabs(number) > FLT_MAX) return DISP_E_OVERFLOW;
        to.fltVal = static_cast<float>(number);
        break;
    // Any nonzero value becomes VARIANT_TRUE.
    case VT_BOOL: to.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
    }
    to.vt = type;
    return S_OK;
}

}  // namespace

void VariantInit(VARIANTARG* value) {
    if (value == nullptr) return;
    value->vt = VT_EMPTY;
    // Resets the tag, the reserved words and the pointer-sized start of the union. Any later union
    // bytes keep whatever they held.
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    value->byref = nullptr;
}

HRESULT VariantClear(VARIANTARG* value) {
    if (value == nullptr) return E_INVALIDARG;
    // An unknown tag is refused and the value stays as it was.
    if (!is_known_type(value->vt)) return DISP_E_BADVARTYPE;
    if (!(value->vt & VT_BYREF)) {
        if (value->vt & VT_ARRAY) {
            // A locked array makes the clear fail, and the VARIANT still holds the array.
            const HRESULT result = SafeArrayDestroy(value->parray);
            if (FAILED(result)) return result;
        } else if (value->vt == VT_BSTR) {
            SysFreeString(value->bstrVal);
        } else if ((value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN) && value->punkVal != nullptr) {
            value->punkVal->Release();
        }
    }
    VariantInit(value);
    return S_OK;
}

// The full copy is built before the destination is cleared, so a failure leaves the destination as
// it was.
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    // Copying onto itself returns at once; clearing the destination first would free the source.
    if (destination == source) return S_OK;
    if (!is_known_type(source->vt)) return DISP_E_BADVARTYPE;
    VARIANT copy = *source;
    // A reference is copied as the pointer alone.
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            copy.parray = nullptr;
            if (source->parray != nullptr) {
                const HRESULT result = SafeArrayCopy(source->parray, &copy.parray);
                if (FAILED(result)) return result;
            }
        } else if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal != nullptr) {
            source->punkVal->AddRef();
        }
    }
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) {
        VariantClear(&copy);
        return cleared;
    }
    *destination = copy;
    return S_OK;
}

// The flags argument is ignored. The result owns its value apart from the source, so the
// destination may be the source itself, and it is cleared only after the conversion has succeeded.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT, VARTYPE type) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    VARIANT view;
    if (!dereference(*source, view)) return DISP_E_TYPEMISMATCH;
    VARIANT result;
    const HRESULT converted = convert(view, type, result);
    if (FAILED(converted)) return converted;
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) {
        VariantClear(&result);
        return cleared;
    }
    *destination = result;
    return S_OK;
}
