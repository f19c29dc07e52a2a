// bstr_array_argument: the one-dimensional BSTR array that a VARIANT argument of a COM call holds,
// checked before any element is read: a null array, more than one dimension, elements that are
// no BSTRs, and bounds that do not read, give a negative count or announce more elements than
// the array holds are refused, with the reason. The elements are then read by
// position, 0 to count - 1, so no index is ever computed from the bounds. The array's data stays
// accessed while the object lives; it must not outlive the VARIANT. One thread.
#pragma once

#include <cstddef>
#include <string>

#include "pal/oleauto.h"

class bstr_array_argument {
public:
    // `value` has the type VT_ARRAY|VT_BSTR (the caller has checked it).
    explicit bstr_array_argument(VARIANT const& value);
    ~bstr_array_argument();
    bstr_array_argument(bstr_array_argument const&) = delete;
    bstr_array_argument& operator=(bstr_array_argument const&) = delete;

    // Empty when the array may be read; else why it may not.
    std::string const& refusal() const { return refusal_; }
    std::size_t count() const { return count_; }
    // The same lower bound and count.
    bool same_bounds(bstr_array_argument const& other) const;
    // The element at `position` (below the count) by bstr_to_text.
    std::string text(std::size_t position) const;

private:
    SAFEARRAY* array_ = nullptr;
    BSTR* elements_ = nullptr;
    LONG lower_ = 0;
    std::size_t count_ = 0;
    std::string refusal_;
};
