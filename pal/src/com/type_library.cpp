/*
 * Serves IDispatch name lookup and invocation from static interface descriptions, whose base
 * pointers form a chain that is searched from the most derived level down. dispatch_ids_of_names
 * maps a method name and its parameter names to dispatch ids. dispatch_invoke checks the call,
 * converts each positional argument to its parameter's type and hands the array to the method's
 * call function. Converted copies live in holders, which are cleared after the call, while
 * arguments that need no conversion are passed as shallow copies without ownership.
 */
#include "pal/type_library.h"

namespace pal {

namespace {

// Compares a wide name with an ASCII one without regard to ASCII case.
bool same_name(LPCOLESTR wide, const char* narrow) {
    // Fails as soon as the wide name runs out or holds a non-ASCII unit. The final check rejects a
    // wide name longer than the ASCII one.
    std::size_t i = 0;
    for (; narrow[i] != '\0'; ++i) {
        const auto unit = static_cast<std::uint32_t>(wide[i]);
        if (unit == 0 || unit > 0x7F) return false;
        auto lower = [](std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(unit) != lower(static_cast<unsigned char>(narrow[i]))) return false;
    }
    return wide[i] == 0;
}

// Because levels are searched derived first, a derived method hides a base method of the same
// name.
const method_description* find_by_name(const interface_description& table, LPCOLESTR name) {
    for (const interface_description* level = &table; level != nullptr; level = level->base)
        for (const method_description& method : level->methods)
            if (same_name(name, method.name)) return &method;
    return nullptr;
}

// Converts one argument to its parameter's type into `holder` (which the caller clears), or
// gives the argument itself where no conversion is needed.
HRESULT convert_argument(const VARIANT& argument, VARTYPE type, VARIANT& holder, VARIANT& passed) {
    if (type == VT_VARIANT) {
        // A by-reference variant is passed as the variant it points to. This copy shares the
        // pointee's contents and is never cleared.
        passed = (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) ? *argument.pvarVal : argument;
        return S_OK;
    }
    if (type == VT_BSTR && argument.vt == VT_BSTR) {
        passed = argument;
        return S_OK;
    }
    // A by-reference string is passed as the BSTR it points to, without copying it.
    if (type == VT_BSTR && argument.vt == (VT_BYREF | VT_BSTR) && argument.pbstrVal != nullptr) {
        passed.vt = VT_BSTR;
        passed.bstrVal = *argument.pbstrVal;
        return S_OK;
    }
    // VT_INT is converted as VT_I4. Every other conversion goes through VariantChangeType into
    // holder, so passed then shares holder's contents.
    const VARTYPE target = type == VT_INT ? static_cast<VARTYPE>(VT_I4) : type;
    const HRESULT converted = VariantChangeType(&holder, &argument, 0, target);
    if (FAILED(converted)) return converted;
    passed = holder;
    return S_OK;
}

}  // namespace

// Counts the arguments callers supply; retval parameters are the method's output and take none.
std::size_t method_description::in_count() const {
    std::size_t count = 0;
    for (const parameter_description& parameter : parameters)
        if (!parameter.retval) ++count;
    return count;
}

const method_description* interface_description::find(DISPID id) const {
    for (const interface_description* level = this; level != nullptr; level = level->base)
        for (const method_description& method : level->methods)
            if (method.id == id) return &method;
    return nullptr;
}

// A fixed 7 plus every level's methods: a base with 2 methods under a derived interface with 3
// gives 12.
std::size_t interface_description::vtable_size() const {
    std::size_t size = 7;
    for (const interface_description* level = this; level != nullptr; level = level->base)
        size += level->methods.size();
    return size;
}

HRESULT dispatch_ids_of_names(const interface_description& table, REFIID iid, LPOLESTR* names, UINT count,
                              DISPID* ids) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_INVALIDARG;
    HRESULT result = S_OK;
    // names[0] is the method. The rest are its parameter names, and each gets its position in the
    // parameter list as its id.
    const method_description* method = names[0] ? find_by_name(table, names[0]) : nullptr;
    ids[0] = method ? method->id : DISPID_UNKNOWN;
    if (method == nullptr) result = DISP_E_UNKNOWNNAME;
    for (UINT n = 1; n < count; ++n) {
        ids[n] = DISPID_UNKNOWN;
        // Unknown parameter names get DISPID_UNKNOWN and the lookup goes on, so every id is filled
        // even when the result is DISP_E_UNKNOWNNAME.
        if (method != nullptr && names[n] != nullptr)
            for (std::size_t p = 0; p < method->parameters.size(); ++p)
                if (same_name(names[n], method->parameters[p].name)) ids[n] = static_cast<DISPID>(p);
        if (ids[n] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT dispatch_invoke(const interface_description& table, IDispatch* object, DISPID id, REFIID iid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, UINT* argument_error) {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    const method_description* method = table.find(id);
    // Only method calls are served; property gets and puts are reported as not found.
    if (method == nullptr || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    const std::size_t in_count = method->in_count();
    // Optional arguments are not supported: the count must equal the number of non-retval
    // parameters exactly.
    if (params->cArgs != in_count) return DISP_E_BADPARAMCOUNT;
    if (in_count != 0 && params->rgvarg == nullptr) return E_INVALIDARG;

    std::vector<VARIANT> holders(in_count);
    std::vector<VARIANT> passed(in_count);
    for (VARIANT& holder : holders) VariantInit(&holder);
    HRESULT outcome = S_OK;
    for (std::size_t i = 0; i < in_count && SUCCEEDED(outcome); ++i) {
        VariantInit(&passed[i]);
        // rgvarg holds the arguments last one first.
        const UINT at = static_cast<UINT>(in_count - 1 - i);
        // With three arguments, parameter 0 reads rgvarg[2] and parameter 2 reads rgvarg[0]. A
        // failed conversion reports that rgvarg index and ends the loop.
        if (FAILED(convert_argument(params->rgvarg[at], method->parameters[i].type, holders[i], passed[i]))) {
            if (argument_error != nullptr) *argument_error = at;
            outcome = DISP_E_TYPEMISMATCH;
        }
    }
    if (SUCCEEDED(outcome)) {
        if (result != nullptr) VariantInit(result);
        outcome = method->call(object, passed.data(), result);
    }
    // Holders are cleared on every path, and only after the call, since passed may share their
    // contents.
    for (VARIANT& holder : holders) VariantClear(&holder);
    return outcome;
}

}  // namespace pal
