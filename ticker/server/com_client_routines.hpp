// The small COM routines of the programs that act as COM clients of the ticker service: HRESULT
// guards that turn a failure into an exception carrying the Windows error form, and the BSTR
// conversions they use on arguments and results. Stateless; any thread.
#pragma once

#include <string>

#include "pal/oleauto.h"

// hr when it is not negative; otherwise throws std::runtime_error with what, ": " and the
// error form of the code (soul::osutil::win32::throw_win32_error).
HRESULT check_hresult(HRESULT hr, const char* what);
// check_hresult with what = "Win32 error".
HRESULT check_com_call(HRESULT hr);

// The text of the BSTR up to its first NUL; "" for a null BSTR.
std::wstring wstr(BSTR text);
// A new BSTR of the UTF-8 text in UTF-16, up to the first NUL of the text; the caller frees it.
// Throws the out-of-memory error (E_OUTOFMEMORY) when it cannot be allocated.
BSTR to_bstr(std::string const& utf8);

// Starts COM on the calling thread for as long as the thread lives: the multithreaded model, or
// the apartment model the thread already has (CoInitializeEx refuses with RPC_E_CHANGED_MODE and
// CoInitialize is taken instead). Any other failure throws as check_hresult with
// "Couldn't initialize COM". Nothing ends the initialisation again.
class com_initializer {
public:
    com_initializer();
};

// rand() modulo 1000: 0 to 999. The caller seeds the generator.
int random_below_1000();

// Owns one BSTR and frees it when it goes, like the class library's BSTR wrapper.
class owned_bstr {
public:
    owned_bstr() : text_(nullptr) {}
    explicit owned_bstr(BSTR text) : text_(text) {}
    ~owned_bstr() { SysFreeString(text_); }
    owned_bstr(owned_bstr const&) = delete;
    owned_bstr& operator=(owned_bstr const&) = delete;

    BSTR get() const { return text_; }
    // Frees the text held and hands out the slot for a call that writes a new one.
    BSTR* out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    bool is_null() const { return text_ == nullptr; }

private:
    BSTR text_;
};

// Releases an interface pointer when it goes; empty while the call that fills it has not.
template <class Interface>
class held_interface {
public:
    held_interface() : pointer_(nullptr) {}
    explicit held_interface(Interface* adopted) : pointer_(adopted) {}
    ~held_interface() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    held_interface(held_interface const&) = delete;
    held_interface& operator=(held_interface const&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    Interface** out() { return &pointer_; }
    void** out_void() { return reinterpret_cast<void**>(&pointer_); }

private:
    Interface* pointer_;
};
