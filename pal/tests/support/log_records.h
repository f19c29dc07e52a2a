// Test helpers for capturing loggers: the records a logger family made (labels, level, text)
// and the stream buffer that turns each written line into one. One test thread only.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace log_records {

struct record {
    std::string labels;
    int level;
    std::string text;
};

// The records of one logger family, in the order they were made.
struct record_list {
    std::vector<record> records;

    // Records of the level whose text contains the part.
    int count(int level, std::string const& part) const {
        int found = 0;
        for (record const& r : records)
            if (r.level == level && r.text.find(part) != std::string::npos) ++found;
        return found;
    }
    // Records of any level whose text contains the part.
    int count(std::string const& part) const {
        int found = 0;
        for (record const& r : records)
            if (r.text.find(part) != std::string::npos) ++found;
        return found;
    }
    // The first record whose text contains the part (an empty record when none).
    record find(std::string const& part) const {
        for (record const& r : records)
            if (r.text.find(part) != std::string::npos) return r;
        return record{std::string(), -1, std::string()};
    }
    // The labels of the records of the level whose text contains the part, in order.
    std::vector<std::string> labels_of(int level, std::string const& part) const {
        std::vector<std::string> labels;
        for (record const& r : records)
            if (r.level == level && r.text.find(part) != std::string::npos) labels.push_back(r.labels);
        return labels;
    }
};

// Everything up to a line end is one record of the level last asked for.
class record_buffer : public std::streambuf {
public:
    record_buffer(std::shared_ptr<record_list> list, std::string labels) : list_(std::move(list)), labels_(labels) {}
    int level = 0;

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (c == '\n') {
            list_->records.push_back(record{labels_, level, pending_});
            pending_.clear();
        } else {
            pending_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
        return n;
    }

private:
    std::shared_ptr<record_list> list_;
    std::string labels_;
    std::string pending_;
};

}  // namespace log_records
