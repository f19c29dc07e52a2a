// Test support for log targets and the code that logs through them: a target that keeps every
// record, settings files of unique names placed beside the test program, and local time in UTC.
// One test thread.
#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "soul/log/log_message_stream_base.hpp"
#include "support/executable_path.h"

namespace soul_test {

// Keeps every record it receives.
class recording_target : public soul::log_message_stream_base {
public:
    void write_message(soul::log_message& message) override { records.push_back(message); }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (auto const& record : records) result.push_back(record.text);
        return result;
    }

    std::vector<soul::log_message> records;
};

// A settings file beside the test program, of a name no other test program uses, removed with
// the object.
struct settings_file_beside_program {
    boost::filesystem::path folder = boost::filesystem::path(executable_path()).parent_path();
    std::string name;

    explicit settings_file_beside_program(std::string const& stem)
        : name(stem + "-" + std::to_string(::getpid()) + ".ini") {}
    ~settings_file_beside_program() {
        boost::system::error_code ignored;
        boost::filesystem::remove(folder / name, ignored);
    }
    void put(std::string const& content) const {
        std::ofstream((folder / name).string().c_str(), std::ios::binary) << content;
    }
    void remove() const {
        boost::system::error_code ignored;
        boost::filesystem::remove(folder / name, ignored);
    }
};

// Local time is UTC while the object lives.
struct local_time_in_utc {
    std::string saved;
    bool had = false;
    local_time_in_utc() {
        if (const char* tz = std::getenv("TZ")) {
            had = true;
            saved = tz;
        }
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~local_time_in_utc() {
        if (had)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

}  // namespace soul_test
