// soul::thread_instance<T>(): the calling thread's one T, made at its first call. Reached at
// every command, so after the first call it is found through a pointer without a destructor in
// the initial-exec model, which costs no call into the dynamic loader; the pointer is let go
// before the object goes at the thread's end. Each thread uses its own.
#pragma once

namespace soul {

template <class T>
T& thread_instance() {
    static thread_local T* known __attribute__((tls_model("initial-exec"))) = nullptr;
    if (known != nullptr) return *known;
    static thread_local T instance;
    struct forget {
        ~forget() { known = nullptr; }
    };
    static thread_local forget forget_at_end;  // made after it, so gone before it
    known = &instance;
    return instance;
}

}  // namespace soul
