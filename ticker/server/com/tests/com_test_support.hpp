// Helpers of the COM object tests: BSTR and VARIANT arguments made from UTF-8 or from code
// units, results shown as one text, calls by DISPID through Invoke (late-bound) and through the
// type library row's member (early-bound), and the wiring object with a capturing logger set
// as the process's. One test thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "support/recording_logger.hpp"
#include "com/quellmar_type_library.hpp"
#include "pal/oleauto.h"
#include "service/app_core.hpp"
#include "soul/os/utf8.hpp"

// A BSTR of the code units given.
inline BSTR units(std::vector<unsigned> const& codes) {
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(codes.size()));
    for (std::size_t i = 0; i < codes.size(); ++i) text[i] = static_cast<OLECHAR>(codes[i]);
    return text;
}

// A BSTR of UTF-8 text.
inline BSTR bstr(std::string const& utf8) {
    const std::wstring wide = soul::utf8::to_wstring(utf8);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

inline VARIANT text_arg(BSTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}
inline VARIANT text_arg(std::string const& utf8) {
    return text_arg(bstr(utf8));
}
inline VARIANT text_arg(const char* utf8) {
    return text_arg(bstr(utf8));
}
inline VARIANT null_text() {
    return text_arg(static_cast<BSTR>(nullptr));
}
inline VARIANT number_arg(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
// VT_ARRAY|VT_BSTR over a vector from lower bound `lower`.
inline VARIANT text_array(std::vector<std::string> const& texts, LONG lower = 0) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = SafeArrayCreateVector(VT_BSTR, lower, static_cast<ULONG>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        LONG at = lower + static_cast<LONG>(i);
        BSTR element = bstr(texts[i]);
        SafeArrayPutElement(v.parray, &at, element);
        SysFreeString(element);
    }
    return v;
}

// Code units as text: printable ASCII as it is, others as <U+HHHH>.
inline std::string shown_units(BSTR text) {
    std::string shown;
    for (UINT i = 0; i < SysStringLen(text); ++i) {
        const auto unit = static_cast<unsigned>(text[i]);
        if (unit >= 0x20 && unit < 0x7F) {
            shown += static_cast<char>(unit);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", unit);
            shown += code;
        }
    }
    return shown;
}

// "none", "long N", "null", "text:...", "array@lower[a|b]", "object" or "null object".
inline std::string shown(VARIANT const& value) {
    switch (value.vt) {
    case VT_EMPTY: return "none";
    case VT_I4: return "long " + std::to_string(value.lVal);
    case VT_BSTR: return value.bstrVal == nullptr ? "null" : "text:" + shown_units(value.bstrVal);
    case VT_DISPATCH: return value.pdispVal == nullptr ? "null object" : "object";
    case VT_ARRAY | VT_BSTR: {
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        std::string text = "array@" + std::to_string(lower) + "[";
        // By position: an index loop up to the upper bound would never end at LONG's largest.
        const long long count = static_cast<long long>(upper) - lower + 1;
        for (long long position = 0; position < count; ++position) {
            LONG index = static_cast<LONG>(lower + position);
            BSTR element = nullptr;
            SafeArrayGetElement(value.parray, &index, &element);
            text += (position > 0 ? "|" : "") + shown_units(element);
            SysFreeString(element);
        }
        return text + "]";
    }
    default: return "vt " + std::to_string(value.vt);
    }
}

// Invoke with the arguments in declaration order (DISPPARAMS takes them last one first).
inline HRESULT call_late(IDispatch* object, DISPID id, std::vector<VARIANT> const& arguments, VARIANT* result,
                         UINT* argument_error = nullptr) {
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, argument_error);
}

// The member itself through its vtable, with arguments already of its parameter types.
inline HRESULT call_early(pal::interface_description const& table, IDispatch* object, DISPID id,
                          std::vector<VARIANT> arguments, VARIANT* result) {
    const pal::method_description* method = table.find(id);
    if (method == nullptr) return DISP_E_MEMBERNOTFOUND;
    return method->call(object, arguments.data(), result);
}

// True when every argument already has its parameter's type, so the member can take it as is.
inline bool takes_as_is(pal::interface_description const& table, DISPID id, std::vector<VARIANT> const& arguments) {
    const pal::method_description* method = table.find(id);
    if (method == nullptr || method->in_count() != arguments.size()) return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const VARTYPE type = method->parameters[i].type;
        if (type == VT_VARIANT) continue;
        const VARTYPE wanted = type == VT_INT ? static_cast<VARTYPE>(VT_I4) : type;
        if (arguments[i].vt != wanted) return false;
    }
    return true;
}

inline void clear_all(std::vector<VARIANT>& values) {
    for (VARIANT& value : values) VariantClear(&value);
}

// The wiring object with a capturing logger, set as the process's while the fixture lives.
struct process_wiring {
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>();
    boost::shared_ptr<app_core> core = boost::make_shared<app_core>(
        boost::shared_ptr<soul::asyncore>(), boost::shared_ptr<event_server_instance>(), logger, 0, false);
    process_wiring() { set_process_app_core(core); }
    ~process_wiring() { set_process_app_core(boost::shared_ptr<app_core>()); }
};
