// A type library as one table of our own, in place of the binary library Windows loads: the
// library's identity, its interfaces (GUIDs, help strings, flags, methods in DISPID order with
// their parameters) and its coclasses. The table drives IDispatch (GetIDsOfNames and Invoke,
// below), the registration of the library (registrar.h), and the typed proxies of other
// processes. Each method row is bound to its C++ member function, so the row knows the member's
// vtable slot and parameter types and Invoke calls the member early-bound.
// Tables are built once and then only read: any thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pal/oleauto.h"

#define TYPEFLAG_FAPPOBJECT 0x1u
#define TYPEFLAG_FCANCREATE 0x2u
#define TYPEFLAG_FHIDDEN 0x10u
#define TYPEFLAG_FDUAL 0x40u
#define TYPEFLAG_FOLEAUTOMATION 0x100u
#define TYPEFLAG_FDISPATCHABLE 0x1000u

namespace pal {

struct parameter_description {
    const char* name;
    VARTYPE type;                         // VT_BSTR, VT_I4 (long), VT_INT (int), VT_VARIANT, VT_DISPATCH
    bool retval = false;                  // [out, retval]: the method's result, always the last parameter
    const char* interface_name = nullptr; // of a VT_DISPATCH result: the interface it is given as
};

// Calls the member on `object` (the interface the row belongs to, or one derived from it) with
// the in arguments `in`, already of the C++ parameter types, in declaration order; a result is
// written into `result` when it is not null and the call succeeded, and freed otherwise.
typedef HRESULT (*method_caller)(IDispatch* object, VARIANT* in, VARIANT* result);

struct method_description {
    DISPID id;
    const char* name;
    const char* help;
    std::vector<parameter_description> parameters;
    // From the C++ member: its caller, its vtable slot (-1 when not virtual) and one type per
    // parameter (a result as its type with VT_BYREF; int and long both as VT_I4).
    method_caller call;
    int vtable_slot;
    std::vector<VARTYPE> member_signature;

    std::size_t in_count() const;
};

struct interface_description {
    const char* name;
    IID iid;
    const interface_description* base;  // null when the base is IDispatch
    const char* help;
    unsigned flags;
    std::vector<method_description> methods;  // this interface's own, in DISPID order

    // The method of that DISPID here or in a base; null when none.
    const method_description* find(DISPID id) const;
    // The number of entries of the vtable: IDispatch's seven, the bases' methods, then its own.
    std::size_t vtable_size() const;
};

struct coclass_description {
    const char* name;
    CLSID clsid;
    const char* help;
    unsigned flags;
    std::vector<const interface_description*> interfaces;  // the default first
};

// One type description of the library, in library order: a coclass or an interface.
struct type_description {
    const coclass_description* coclass;
    const interface_description* interface;
};

struct type_library_description {
    const char* name;
    GUID libid;
    WORD major_version;
    WORD minor_version;
    LCID locale;
    const char* help;
    std::vector<type_description> types;
};

// IDispatch::GetIDsOfNames over the table: names[0] is a method name (compared without regard
// to ASCII case) of the interface or its bases, further names are parameter names of it, whose
// ids are their positions. DISP_E_UNKNOWNNAME, with DISPID_UNKNOWN for every name not found;
// DISP_E_UNKNOWNINTERFACE when `iid` is not IID_NULL; E_INVALIDARG for null arrays.
HRESULT dispatch_ids_of_names(const interface_description& table, REFIID iid, LPOLESTR* names, UINT count,
                              DISPID* ids);

// IDispatch::Invoke over the table, calling `object` (of the table's interface): the member of
// that DISPID (DISP_E_MEMBERNOTFOUND when none, or when `flags` lack DISPATCH_METHOD), exactly
// as many positional arguments as its in parameters (DISP_E_BADPARAMCOUNT; named arguments are
// refused with DISP_E_NONAMEDARGS), each converted to its parameter's type by
// VariantChangeType, a BSTR passed as it is (a null BSTR stays null) and a VARIANT parameter
// given the argument itself; an argument that does not convert gives DISP_E_TYPEMISMATCH with
// its index in rgvarg in `argument_error`. The result goes into `result` (emptied first).
HRESULT dispatch_invoke(const interface_description& table, IDispatch* object, DISPID id, REFIID iid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, UINT* argument_error);

// ---- Binding a row to its C++ member ----

namespace detail {

template <class T>
struct in_argument;
template <>
struct in_argument<BSTR> {
    static constexpr VARTYPE type = VT_BSTR;
    static BSTR get(VARIANT& v) { return v.bstrVal; }
};
template <>
struct in_argument<INT> {
    static constexpr VARTYPE type = VT_I4;
    static INT get(VARIANT& v) { return v.lVal; }
};
template <>
struct in_argument<VARIANT> {
    static constexpr VARTYPE type = VT_VARIANT;
    static VARIANT get(VARIANT& v) { return v; }
};

template <class T, class Enable = void>
struct out_result;
template <>
struct out_result<LONG> {
    static constexpr VARTYPE type = VT_I4;
    static LONG empty() { return 0; }
    static void deliver(LONG value, VARIANT* result) {
        if (result == nullptr) return;
        result->vt = VT_I4;
        result->lVal = value;
    }
};
template <>
struct out_result<BSTR> {
    static constexpr VARTYPE type = VT_BSTR;
    static BSTR empty() { return nullptr; }
    static void deliver(BSTR value, VARIANT* result) {
        if (result == nullptr) return SysFreeString(value);
        result->vt = VT_BSTR;
        result->bstrVal = value;
    }
};
template <>
struct out_result<VARIANT> {
    static constexpr VARTYPE type = VT_VARIANT;
    static VARIANT empty() {
        VARIANT v;
        VariantInit(&v);
        return v;
    }
    static void deliver(VARIANT value, VARIANT* result) {
        if (result == nullptr) {
            VariantClear(&value);
            return;
        }
        *result = value;
    }
};
template <class I>
struct out_result<I*, std::enable_if_t<std::is_base_of<IDispatch, I>::value>> {
    static constexpr VARTYPE type = VT_DISPATCH;
    static I* empty() { return nullptr; }
    static void deliver(I* value, VARIANT* result) {
        if (result == nullptr) {
            if (value != nullptr) value->Release();
            return;
        }
        result->vt = VT_DISPATCH;
        result->pdispVal = value;
    }
};

// Frees a result the member gave although it failed.
template <class T>
void discard(T value) {
    out_result<T>::deliver(value, nullptr);
}

template <class T>
constexpr bool is_result = std::is_pointer<T>::value && !std::is_same<T, BSTR>::value;

template <auto Member>
struct binding;

template <class I, class... A, HRESULT (I::*Member)(A...)>
struct binding<Member> {
    using arguments = std::tuple<A...>;
    static constexpr std::size_t count = sizeof...(A);
    static constexpr bool has_result = count > 0 && is_result<std::tuple_element_t<count == 0 ? 0 : count - 1,
                                                                                   std::tuple<A..., void*>>>;
    static constexpr std::size_t in_count = count - (has_result ? 1 : 0);

    template <std::size_t... K>
    static HRESULT call_with(IDispatch* object, VARIANT* in, VARIANT* result, std::index_sequence<K...>) {
        I* target = static_cast<I*>(object);
        if constexpr (has_result) {
            using R = std::remove_pointer_t<std::tuple_element_t<count - 1, arguments>>;
            R value = out_result<R>::empty();
            const HRESULT outcome = (target->*Member)(in_argument<std::tuple_element_t<K, arguments>>::get(in[K])...,
                                                      &value);
            if (SUCCEEDED(outcome))
                out_result<R>::deliver(value, result);
            else
                discard<R>(value);
            return outcome;
        } else {
            (void)result;
            return (target->*Member)(in_argument<std::tuple_element_t<K, arguments>>::get(in[K])...);
        }
    }
    static HRESULT call(IDispatch* object, VARIANT* in, VARIANT* result) {
        return call_with(object, in, result, std::make_index_sequence<in_count>());
    }

    template <std::size_t... K>
    static std::vector<VARTYPE> signature_with(std::index_sequence<K...>) {
        std::vector<VARTYPE> types = {in_argument<std::tuple_element_t<K, arguments>>::type...};
        if constexpr (has_result)
            types.push_back(static_cast<VARTYPE>(
                out_result<std::remove_pointer_t<std::tuple_element_t<count - 1, arguments>>>::type | VT_BYREF));
        return types;
    }
    static std::vector<VARTYPE> signature() { return signature_with(std::make_index_sequence<in_count>()); }

    // The Itanium C++ ABI (g++ and clang on Linux) keeps a virtual member's vtable offset plus
    // one in the first word of the member pointer.
    static int vtable_slot() {
        struct representation {
            std::uintptr_t pointer;
            std::ptrdiff_t adjustment;
        };
        static_assert(sizeof(Member) == sizeof(representation), "member pointers of the Itanium ABI");
        auto member = Member;
        representation r;
        std::memcpy(&r, &member, sizeof r);
        if ((r.pointer & 1u) == 0) return -1;
        return static_cast<int>((r.pointer - 1) / sizeof(void*));
    }
};

}  // namespace detail

// A method row bound to its member: pal::bind_method<&IFoo::Bar>(dispid, "Bar", "help", {...}).
template <auto Member>
method_description bind_method(DISPID id, const char* name, const char* help,
                               std::vector<parameter_description> parameters) {
    using b = detail::binding<Member>;
    return method_description{id, name, help, std::move(parameters), &b::call, b::vtable_slot(), b::signature()};
}

}  // namespace pal
