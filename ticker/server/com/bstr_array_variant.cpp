/*
 * Creates a zero-based BSTR vector inside a VARIANT and keeps its data accessed for filling.
 * unaccess runs once, from detach or the destructor, and the destructor clears the VARIANT only
 * while it still owns it.
 */
#include "com/bstr_array_variant.hpp"

#include <new>

bstr_array_variant::bstr_array_variant(std::size_t count) {
    VariantInit(&variant_);
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count));
    if (array == nullptr) throw std::bad_alloc();
    variant_.vt = VT_ARRAY | VT_BSTR;
    variant_.parray = array;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    data_ = static_cast<BSTR*>(data);
}

bstr_array_variant::~bstr_array_variant() {
    // The access ends before VariantClear, because a locked array cannot be destroyed; clearing
    // frees the array and every BSTR stored in it.
    unaccess();
    if (owning_) VariantClear(&variant_);
}

void bstr_array_variant::unaccess() {
    if (unaccessed_) return;
    SafeArrayUnaccessData(variant_.parray);
    unaccessed_ = true;
}

VARIANT bstr_array_variant::detach() {
    unaccess();
    owning_ = false;
    return variant_;
}
