// bstr_array_variant: a VARIANT of type VT_ARRAY|VT_BSTR over a new one-dimensional SAFEARRAY of
// BSTR with lower bound 0, whose data stays accessed while the object fills it. It owns the
// VARIANT until detach hands it over. One thread.
#pragma once

#include <cstddef>

#include "pal/oleauto.h"

class bstr_array_variant {
public:
    // Throws std::bad_alloc when the array cannot be made.
    explicit bstr_array_variant(std::size_t count);
    ~bstr_array_variant();
    bstr_array_variant(bstr_array_variant const&) = delete;
    bstr_array_variant& operator=(bstr_array_variant const&) = delete;

    // Element i (below the count); the array owns what is stored there.
    BSTR& operator[](std::size_t i) { return data_[i]; }

    // Ends the access and gives the VARIANT up: the caller owns it from now on.
    VARIANT detach();

private:
    void unaccess();

    VARIANT variant_;
    BSTR* data_ = nullptr;
    bool owning_ = true;
    bool unaccessed_ = false;
};
