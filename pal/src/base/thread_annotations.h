// Lock rules the compiler checks: with clang's -Wthread-safety, touching state GUARDED_BY a
// mutex without holding it, or calling a function that REQUIRES a mutex without it, is a
// warning (an error in the build that checks them). Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define PAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PAL_THREAD_ANNOTATION(x)
#endif

// A type that can be held (a mutex).
#define CAPABILITY(name) PAL_THREAD_ANNOTATION(capability(name))
// A type that holds a capability for its lifetime (a lock guard).
#define SCOPED_CAPABILITY PAL_THREAD_ANNOTATION(scoped_lockable)
// Data that may only be touched while the mutex is held.
#define GUARDED_BY(mutex) PAL_THREAD_ANNOTATION(guarded_by(mutex))
// Data that a pointer reaches, to be touched only while the mutex is held.
#define PT_GUARDED_BY(mutex) PAL_THREAD_ANNOTATION(pt_guarded_by(mutex))
// The caller must hold the mutexes.
#define REQUIRES(...) PAL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes the mutexes and returns holding them.
#define ACQUIRE(...) PAL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function takes the mutexes when it returns `result`.
#define TRY_ACQUIRE(...) PAL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The function lets go of the mutexes.
#define RELEASE(...) PAL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The caller must not hold the mutexes (the function takes them itself).
#define EXCLUDES(...) PAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function's body is not checked (where the rule cannot be said to the compiler).
#define NO_THREAD_SAFETY_ANALYSIS PAL_THREAD_ANNOTATION(no_thread_safety_analysis)
