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
#include <typeinfo>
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
    VARTYPE type;                          // VT_BSTR, VT_I4 (long), VT_INT (int), VT_VARIANT, VT_DISPATCH
    bool retval = false;                   // [out, retval]: the method's result, always the last parameter
    const char* interface_name = nullptr;  // of a VT_DISPATCH result: the interface it is given as
};

// Calls the member on `object` (the interface the row belongs to, or one derived from it) with
// the in arguments `in`, already of the C++ parameter types, in declaration order; a result is
// written into `result` when it is not null and the call succeeded, and freed otherwise.
typedef HRESULT (*method_caller)(IDispatch* object, VARIANT* in, VARIANT* result);

// The vtable entry of a typed proxy of another process for one member: it packs the member's in
// arguments into VARIANTs and hands them to the proxy's connection (com_remote).
typedef void (*proxy_entry)();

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
    proxy_entry proxy;
    const std::type_info* interface_type;  // of the interface that declares the member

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
HRESULT dispatch_ids_of_names(const interface_description& table, REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);

// IDispatch::Invoke over the table, calling `object` (of the table's interface): the member of
// that DISPID (DISP_E_MEMBERNOTFOUND when none, or when `flags` lack DISPATCH_METHOD), exactly
// as many positional arguments as its in parameters (DISP_E_BADPARAMCOUNT; named arguments are
// refused with DISP_E_NONAMEDARGS), each converted to its parameter's type by
// VariantChangeType, a BSTR passed as it is (a null BSTR stays null) and a VARIANT parameter
// given the argument itself; an argument that does not convert gives DISP_E_TYPEMISMATCH with
// its index in rgvarg in `argument_error`. The result goes into `result` (emptied first).
HRESULT dispatch_invoke(const interface_description& table, IDispatch* object, DISPID id, REFIID iid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, UINT* argument_error);

// Makes the interfaces of the library known to this process's proxies: an object of another
// process is given out as an interface of the library (CoCreateInstance, QueryInterface, a
// method's interface result) only when its table is known here. Any thread; the library must
// live as long as the process.
void register_proxy_library(const type_library_description& library);

// ---- Binding a row to its C++ member ----

namespace detail {

// Runs the method at vtable slot `slot` of the proxy `self` in the process that owns the object:
// `in` holds the in arguments in declaration order (borrowed), `result` (when not null) gets the
// method's result, which the caller then owns.
HRESULT proxy_call(void* self, int slot, VARIANT* in, std::size_t count, VARIANT* result);

template <class T>
struct in_argument;
template <>
struct in_argument<BSTR> {
    static constexpr VARTYPE type = VT_BSTR;
    static BSTR get(VARIANT& v) { return v.bstrVal; }
    static void put(BSTR value, VARIANT& v) {
        v.vt = VT_BSTR;
        v.bstrVal = value;
    }
};
template <>
struct in_argument<INT> {
    static constexpr VARTYPE type = VT_I4;
    static INT get(VARIANT& v) { return v.lVal; }
    static void put(INT value, VARIANT& v) {
        v.vt = VT_I4;
        v.lVal = value;
    }
};
template <>
struct in_argument<VARIANT> {
    static constexpr VARTYPE type = VT_VARIANT;
    static VARIANT get(VARIANT& v) { return v; }
    static void put(VARIANT value, VARIANT& v) { v = value; }
};

// Takes a result a proxy received (which it owns) into the member's out parameter; on failure
// the parameter is left empty and the result freed.
inline HRESULT receive_long(VARIANT& value, LONG* out) {
    *out = 0;
    const HRESULT converted = VariantChangeType(&value, &value, 0, VT_I4);
    if (SUCCEEDED(converted)) *out = value.lVal;
    VariantClear(&value);
    return converted;
}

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
    static HRESULT receive(VARIANT& value, LONG* out) { return receive_long(value, out); }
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
    static HRESULT receive(VARIANT& value, BSTR* out) {
        *out = nullptr;
        if (value.vt == VT_EMPTY) return S_OK;
        if (value.vt == VT_BSTR) {
            *out = value.bstrVal;
            return S_OK;
        }
        const HRESULT converted = VariantChangeType(&value, &value, 0, VT_BSTR);
        if (SUCCEEDED(converted)) {
            *out = value.bstrVal;
            value.vt = VT_EMPTY;
        }
        VariantClear(&value);
        return converted;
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
    static HRESULT receive(VARIANT& value, VARIANT* out) {
        *out = value;
        return S_OK;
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
    // The connection has already made the proxy of the row's interface; it derives from
    // IDispatch along a single chain, so the pointer is the same.
    static HRESULT receive(VARIANT& value, I** out) {
        *out = nullptr;
        if (value.vt == VT_DISPATCH) {
            *out = static_cast<I*>(value.pdispVal);
            return S_OK;
        }
        if (value.vt == VT_EMPTY) return S_OK;
        VariantClear(&value);
        return DISP_E_TYPEMISMATCH;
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
    using interface = I;
    using arguments = std::tuple<A...>;
    static constexpr std::size_t count = sizeof...(A);
    static constexpr bool has_result =
        count > 0 && is_result<std::tuple_element_t<count == 0 ? 0 : count - 1, std::tuple<A..., void*>>>;
    static constexpr std::size_t in_count = count - (has_result ? 1 : 0);

    template <std::size_t... K>
    static HRESULT call_with(IDispatch* object, VARIANT* in, VARIANT* result, std::index_sequence<K...>) {
        I* target = static_cast<I*>(object);
        if constexpr (has_result) {
            using R = std::remove_pointer_t<std::tuple_element_t<count - 1, arguments>>;
            R value = out_result<R>::empty();
            const HRESULT outcome =
                (target->*Member)(in_argument<std::tuple_element_t<K, arguments>>::get(in[K])..., &value);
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

    // The proxy's vtable entry: called as the member on a proxy object, so `self` is the proxy.
    template <std::size_t... K>
    static HRESULT proxy_with(I* self, std::tuple<A&...> all, std::index_sequence<K...>) {
        VARIANT in[in_count + 1];
        (in_argument<std::tuple_element_t<K, arguments>>::put(std::get<K>(all), in[K]), ...);
        if constexpr (has_result) {
            using R = std::remove_pointer_t<std::tuple_element_t<count - 1, arguments>>;
            R* out = std::get<count - 1>(all);
            if (out == nullptr) return E_POINTER;
            VARIANT value;
            VariantInit(&value);
            const HRESULT outcome = proxy_call(self, vtable_slot(), in, in_count, &value);
            if (FAILED(outcome)) {
                *out = out_result<R>::empty();
                VariantClear(&value);
                return outcome;
            }
            const HRESULT received = out_result<R>::receive(value, out);
            return FAILED(received) ? received : outcome;
        } else {
            (void)all;
            return proxy_call(self, vtable_slot(), in, in_count, nullptr);
        }
    }
    static HRESULT proxy(I* self, A... values) {
        return proxy_with(self, std::tuple<A&...>(values...), std::make_index_sequence<in_count>());
    }
    static proxy_entry proxy_address() { return reinterpret_cast<proxy_entry>(&binding::proxy); }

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
    return method_description{id,
                              name,
                              help,
                              std::move(parameters),
                              &b::call,
                              b::vtable_slot(),
                              b::signature(),
                              b::proxy_address(),
                              &typeid(typename b::interface)};
}

}  // namespace pal
