// Keeps exceptions from reaching the host: every exported entry point of a plug-in runs its
// body through entry_barrier, which reports a failure and returns the given result instead.
#pragma once

#include <exception>
#include <iostream>
#include <string>

namespace nuvutil {

template <class R, class F, class Report>
R entry_barrier(R failed, F&& body, Report&& report) noexcept {
    try {
        return body();
    } catch (std::exception const& e) {
        try {
            report(e.what());
        } catch (...) {}
    } catch (...) {
        try {
            report("unknown exception");
        } catch (...) {}
    }
    return failed;
}

// Reports to the standard log stream, one whole line.
template <class R, class F>
R entry_barrier(R failed, F&& body) noexcept {
    return entry_barrier(failed, static_cast<F&&>(body), [](const char* what) {
        std::clog << std::string("Exception in plug-in entry point: ") + what + "\n";
    });
}

}  // namespace nuvutil
