// pal::thread_owned<T, End>: the calling thread's own T, made by the thread's first get() and
// ended with the thread's other thread-local objects (End()(T*), on that thread; a delete by
// default). Each thread reaches its own through a thread-local pointer without a destructor,
// which costs no guard check. Once the thread's end has ended it, get() gives null and makes no
// other: code that runs later in that end (other objects' destructors) never reaches a T that
// is gone. Used by its own thread only; the layer and the core library share it.
#pragma once

#include <memory>

namespace pal {

// Hidden: each library keeps its own instances, reached without the dynamic symbol look-up an
// exported thread-local variable would need.
template <class T, class End = std::default_delete<T>>
class __attribute__((visibility("hidden"))) thread_owned {
public:
    thread_owned() = delete;

    // The thread's T. At the first call `make` gives one (a new T; null, or an exception, when it
    // cannot, and the next call tries again). Null once the thread's end has ended it.
    template <class Make>
    static T* get(Make&& make) {
        T* const found = known;
        if (found != nullptr) return found;
        return first(make);
    }
    static T* get() {
        return get([] { return new T; });
    }
    // The thread's T if it has one now; never makes one.
    static T* find() noexcept { return known; }

private:
    // Registered with the thread's end when the T is made, so it ends the T among the thread's
    // other objects. The pointer is let go first: what the T's end calls finds no T.
    struct owner {
        T* object = nullptr;
        ~owner() {
            known = nullptr;
            ended = true;
            if (object != nullptr) End()(object);
        }
    };

    template <class Make>
    static T* first(Make& make) {
        if (ended) return nullptr;
        T* const made = make();
        if (made == nullptr) return nullptr;
        at_end.object = made;
        known = made;
        return made;
    }

    static thread_local T* known;
    static thread_local bool ended;
    static thread_local owner at_end;
};

template <class T, class End>
thread_local T* thread_owned<T, End>::known = nullptr;
template <class T, class End>
thread_local bool thread_owned<T, End>::ended = false;
template <class T, class End>
thread_local typename thread_owned<T, End>::owner thread_owned<T, End>::at_end;

}  // namespace pal
