// OLE Automation: BSTR, VARIANT, SAFEARRAY of BSTR and VARIANT, and IDispatch.
// A BSTR is length-prefixed UTF-16 (one code unit per OLECHAR) with a NUL after its text; it may
// hold NULs of its own; a null BSTR reads as the empty text everywhere. A VARIANT owns what it
// holds (its BSTR, array or interface reference) until VariantClear. Any thread; one value is
// used by one thread at a time.
#pragma once

#include "pal/com.h"

typedef OLECHAR* BSTR;
typedef short VARIANT_BOOL;
typedef double DATE;

#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

#define DISP_E_UNKNOWNINTERFACE PAL_HRESULT(0x80020001u)
#define DISP_E_MEMBERNOTFOUND PAL_HRESULT(0x80020003u)
#define DISP_E_PARAMNOTFOUND PAL_HRESULT(0x80020004u)
#define DISP_E_TYPEMISMATCH PAL_HRESULT(0x80020005u)
#define DISP_E_UNKNOWNNAME PAL_HRESULT(0x80020006u)
#define DISP_E_NONAMEDARGS PAL_HRESULT(0x80020007u)
#define DISP_E_BADVARTYPE PAL_HRESULT(0x80020008u)
#define DISP_E_EXCEPTION PAL_HRESULT(0x80020009u)
#define DISP_E_OVERFLOW PAL_HRESULT(0x8002000Au)
#define DISP_E_BADINDEX PAL_HRESULT(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED PAL_HRESULT(0x8002000Du)
#define DISP_E_BADPARAMCOUNT PAL_HRESULT(0x8002000Eu)
#define TYPE_E_ELEMENTNOTFOUND PAL_HRESULT(0x8002802Bu)

#define DISPID_UNKNOWN (-1)
#define DISPATCH_METHOD 0x1u
#define DISPATCH_PROPERTYGET 0x2u
#define DISPATCH_PROPERTYPUT 0x4u
#define DISPATCH_PROPERTYPUTREF 0x8u

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define VARIANT_NOVALUEPROP 0x1u

struct IDispatch;
struct ITypeInfo;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

#define FADF_BSTR 0x0100u
#define FADF_UNKNOWN 0x0200u
#define FADF_DISPATCH 0x0400u
#define FADF_VARIANT 0x0800u

// rgsabound holds cDims bounds; here in dimension order (rgsabound[0] is dimension 1).
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        INT intVal;
        UINT uintVal;
        ULONG ulVal;
        short iVal;
        USHORT uiVal;
        signed char cVal;
        BYTE bVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        LONG* plVal;
        INT* pintVal;
        short* piVal;
        BSTR* pbstrVal;
        VARIANT* pvarVal;
        IDispatch** ppdispVal;
        void* byref;
    };
};
typedef VARIANT VARIANTARG;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // the arguments, last one first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    SCODE scode;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argument_error) = 0;

protected:
    ~IDispatch() = default;
};
PAL_DECLARE_INTERFACE_ID(IDispatch, IID_IDispatch)

// ---- BSTR ----
// A new BSTR of the text up to its first NUL; null for null text (or when memory runs out).
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of `length` units copied from `text`, NULs included; with null text the units are
// zero. Null when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Frees a BSTR; null is allowed.
void SysFreeString(BSTR text);
// Units of the BSTR (its stored length, NULs included); 0 for null.
UINT SysStringLen(BSTR text);
// Bytes of the BSTR's text; 0 for null.
UINT SysStringByteLen(BSTR text);

// ---- VARIANT ----
// Sets the type VT_EMPTY; what the VARIANT held is not freed.
void VariantInit(VARIANTARG* value);
// Frees what the VARIANT owns (BSTR, array with its elements, interface reference) and sets
// VT_EMPTY. A by-reference VARIANT owns nothing. DISP_E_BADVARTYPE for a type it does not know
// (left as it was), DISP_E_ARRAYISLOCKED for a locked array.
HRESULT VariantClear(VARIANTARG* value);
// Clears the destination, then makes it a deep copy of the source (a new BSTR, a copied array,
// an added reference). E_INVALIDARG for null arguments and for an array SafeArrayCopy refuses;
// the destination is untouched on failure.
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
// Converts to `type` into the destination (which may be the source): VT_EMPTY, the integer and
// real types, VT_BOOL and VT_BSTR to one another (a by-reference source is read through), and
// any value to itself. BSTR to a number parses decimal text with optional blanks around it;
// numbers to BSTR give their decimal text; VT_EMPTY gives 0 or the empty BSTR; VT_BOOL gives
// -1 or 0 (and "-1" or "0"). Integers round half to even. DISP_E_TYPEMISMATCH for anything else (VT_NULL, arrays,
// interfaces to non-interfaces, text that is no number), DISP_E_OVERFLOW for a number out of
// the target's range. The destination is untouched on failure.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags, VARTYPE type);

// ---- SAFEARRAY: of VT_BSTR, VT_VARIANT, VT_I4, VT_INT, VT_UI1, VT_DISPATCH or VT_UNKNOWN ----
// An array remembers the dimensions and the number of elements it was made with. A descriptor
// written to since (another cDims, bounds announcing more elements than the storage holds, or an
// index beyond what a LONG holds) is refused by every call that reads its elements or bounds, with
// the failure each names; SafeArrayDestroy still frees what the array was made with.
// A new array with `dims` dimensions of the given bounds, its elements zero (empty VARIANTs,
// null BSTRs); null for another element type, no dimensions, a null bounds pointer, or a
// dimension whose last index (lower bound + count - 1) a LONG cannot hold.
SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds);
// A new one-dimensional array of `count` elements from `lower_bound`.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG count);
// Frees the array and what its elements own; DISP_E_ARRAYISLOCKED while it is locked, S_OK
// for null.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Locks the array and gives its element storage (dimension 1 varies fastest);
// E_INVALIDARG for null arguments or an altered descriptor.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// Undoes one SafeArrayAccessData; E_UNEXPECTED when the array is not locked.
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Bounds of dimension `dim` (1 = first); DISP_E_BADINDEX for a dimension it lacks,
// E_INVALIDARG for null or an altered descriptor. An array of no elements has an upper bound one
// below its lower bound.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Number of dimensions; 0 for null.
UINT SafeArrayGetDim(SAFEARRAY* array);
// The element type; E_INVALIDARG for null.
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
// Copies one element out (a new BSTR, a VariantCopy) or in (the old element freed first); a
// BSTR or interface element is put by passing the BSTR or interface pointer itself.
// `indices` holds one index per dimension, dimension 1 first; DISP_E_BADINDEX out of bounds or
// for an altered descriptor.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
// A deep copy of the array; E_INVALIDARG for null arguments or an altered descriptor.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
