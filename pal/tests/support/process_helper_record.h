// Test helper: reads the record the process helper program (pal_process_helper) writes, its
// NUL-terminated fields in order. Used on the test's own thread.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

// The fields of the record file: the working directory, the count of open descriptors above
// standard error, then argv[1] onwards. The file must exist.
inline std::vector<std::string> read_process_helper_record(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    BOOST_REQUIRE(in);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = content.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(content.substr(start, end - start));
    return fields;
}
