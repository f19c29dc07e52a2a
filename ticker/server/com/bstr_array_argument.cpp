/*
 * Checks the VARIANT's SAFEARRAY one test at a time and, at the first failing test, stores a
 * reason in refusal_ and leaves every field at its empty default. Only when all tests pass does it
 * keep the array and its accessed data. The destructor then ends that access, so same_bounds and
 * text read live elements only while the object exists, and a refused argument has count 0.
 */
#include "com/bstr_array_argument.hpp"

#include "com/bstr_text.hpp"

bstr_array_argument::bstr_array_argument(VARIANT const& value) {
    SAFEARRAY* array = value.parray;
    VARTYPE type = VT_EMPTY;
    LONG lower = 0, upper = -1;
    if (array == nullptr) {
        refusal_ = "no array";
    } else if (SafeArrayGetDim(array) != 1) {
        refusal_ = "an array of " + std::to_string(SafeArrayGetDim(array)) + " dimensions";
    } else if (FAILED(SafeArrayGetVartype(array, &type)) || type != VT_BSTR) {
        refusal_ = "elements that are no texts";
    } else {
        // Counted in 64 bits: no pair of LONG bounds overflows it. The layer refuses the bounds,
        // and the access, of an array whose descriptor announces more than it holds.
        void* data = nullptr;
        long long count = -1;
        if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)))
            count = static_cast<long long>(upper) - lower + 1;
        if (count < 0 || FAILED(SafeArrayAccessData(array, &data))) {
            refusal_ = "bounds beyond what it holds";
        } else {
            // array_ is set only after the access has succeeded, so the destructor unaccesses only
            // data that was accessed.
            array_ = array;
            elements_ = static_cast<BSTR*>(data);
            lower_ = lower;
            count_ = static_cast<std::size_t>(count);
        }
    }
}

bstr_array_argument::~bstr_array_argument() {
    if (array_ != nullptr) SafeArrayUnaccessData(array_);
}

bool bstr_array_argument::same_bounds(bstr_array_argument const& other) const {
    return lower_ == other.lower_ && count_ == other.count_;
}

std::string bstr_array_argument::text(std::size_t position) const {
    return bstr_to_text(elements_[position]);
}
