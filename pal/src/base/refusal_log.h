// Reports refusals of a few kinds without flooding the error stream: the first refusal of a kind
// is written at once, in full; those of that kind within a second of the last line are counted,
// and the count is written by the next refusal after that second or by flush. Each line goes out
// in one write. Owned by the one thread that refuses (the COM server's I/O thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <iostream>
#include <map>
#include <string>

namespace pal {

class refusal_log {
public:
    typedef std::chrono::steady_clock clock;

    // `kind` names what was refused, as the count line says it ("connections closed: ...").
    void refuse(const std::string& kind, const std::string& text, clock::time_point now) {
        counted& entry = kinds_[kind];
        if (entry.written && now - entry.last < interval) {
            ++entry.held_back;
            return;
        }
        write(text + held_back_text(entry) + "\n");
        entry.written = true;
        entry.last = now;
        entry.held_back = 0;
    }

    // Writes the counts held back a second or more. Returns when the next count is due (the
    // time point's maximum when none waits).
    clock::time_point flush(clock::time_point now) {
        clock::time_point next = clock::time_point::max();
        for (auto& entry : kinds_) {
            counted& kind = entry.second;
            if (kind.held_back == 0) continue;
            if (now - kind.last >= interval) {
                write(entry.first + ": " + std::to_string(kind.held_back) + " more in the last second\n");
                kind.last = now;
                kind.held_back = 0;
            } else if (kind.last + interval < next) {
                next = kind.last + interval;
            }
        }
        return next;
    }

    static constexpr std::chrono::seconds interval{1};

private:
    struct counted {
        bool written = false;
        clock::time_point last;
        std::size_t held_back = 0;
    };

    static std::string held_back_text(const counted& entry) {
        return entry.held_back == 0 ? std::string()
                                    : " (" + std::to_string(entry.held_back) + " more like it since the last line)";
    }

    static void write(const std::string& line) { std::cerr << line << std::flush; }

    std::map<std::string, counted> kinds_;
};

}  // namespace pal
