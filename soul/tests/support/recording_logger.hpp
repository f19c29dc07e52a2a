// The logger every test records with: it keeps each record it accepts as (labels, level, text).
// A record ends at a line end; text written without one becomes a record of its own when the
// next record starts or when the records are read. Sub-loggers share the records of their
// family, add their name to the labels ("parent/name") and take the level given, -1 meaning
// their parent's. One test thread only.
#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "support/occurrences.hpp"
#include "soul/log/logger_base.hpp"

class recording_logger : public soul::logger_base {
public:
    struct record {
        std::string labels;
        int level;
        std::string text;
    };

    // Takes records of the accepted level and below.
    explicit recording_logger(int accepted_level = 100, std::string labels = "root")
        : recording_logger(std::make_shared<family>(), accepted_level, std::move(labels)) {}

    bool should_log(log_level level) const override { return level <= accepted_level_; }

    std::ostream& stream(log_level level) override {
        family_->finish_pending();
        buffer_.level = level;
        return stream_;
    }

    boost::shared_ptr<soul::logger_base> create_sublogger(std::string const& name, log_level level) override {
        return boost::shared_ptr<recording_logger>(new recording_logger(
            family_, level == -1 ? accepted_level_ : static_cast<int>(level), labels + "/" + name));
    }

    void set_accepted_level(int level) { accepted_level_ = level; }

    const std::string labels;

    // Every record of the family, in the order they were made.
    std::vector<record> const& records() const {
        family_->finish_pending();
        return family_->records;
    }

    // The texts of the records of the level, in order.
    std::vector<std::string> texts(int level) const {
        std::vector<std::string> found;
        for (record const& r : records())
            if (r.level == level) found.push_back(r.text);
        return found;
    }

    // The records of the level as they were written: each text with its line end.
    std::string text(int level) const {
        std::string all;
        for (record const& r : records())
            if (r.level == level) all += r.text + "\n";
        return all;
    }

    // How often the part occurs in the records of the level, each read with its line end.
    int count(int level, std::string const& part) const { return occurrences(text(level), part); }

    // How often the part occurs in the records of any level, each read with its line end.
    int count(std::string const& part) const {
        std::string all;
        for (record const& r : records()) all += r.text + "\n";
        return occurrences(all, part);
    }

    bool contains(std::string const& part) const { return count(part) != 0; }

    // The first record whose text contains the part; level -1 and empty texts when none does.
    record find(std::string const& part) const {
        for (record const& r : records())
            if (r.text.find(part) != std::string::npos) return r;
        return record{std::string(), -1, std::string()};
    }

    // The labels of the records of the level that contain the part, in order.
    std::vector<std::string> labels_of(int level, std::string const& part) const {
        std::vector<std::string> found;
        for (record const& r : records())
            if (r.level == level && r.text.find(part) != std::string::npos) found.push_back(r.labels);
        return found;
    }

    // The first record whose text is longer than `longest` bytes, or whose labels or text hold a
    // byte that could end or colour a line in a log (a control byte other than TAB, or DEL); null
    // when every record is safe. For checks that text from outside reaches the log bounded and
    // escaped.
    record const* first_unsafe(std::size_t longest) const {
        auto unsafe = [](std::string const& text) {
            for (char c : text) {
                const auto byte = static_cast<unsigned char>(c);
                if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
            }
            return false;
        };
        for (record const& r : records())
            if (r.text.size() > longest || unsafe(r.text) || unsafe(r.labels)) return &r;
        return nullptr;
    }

    // Every record as a "level: text" line, for messages and whole-log comparisons.
    std::string dump() const {
        std::ostringstream out;
        for (record const& r : records()) out << r.level << ": " << r.text << "\n";
        return out.str();
    }

    // Forgets the records of the family so far.
    void clear() {
        family_->finish_pending();
        family_->records.clear();
    }

private:
    // What a logger and its sub-loggers share: the records, and the record being written, which
    // has the labels and level of the logger that began it.
    struct family {
        std::vector<record> records;
        record pending;
        bool has_pending = false;
        const void* writer = nullptr;

        void finish_pending() {
            if (has_pending) records.push_back(pending);
            pending.text.clear();
            has_pending = false;
        }
    };

    // Every line end ends the record being written; text from another logger of the family
    // ends it too.
    class record_buffer : public std::streambuf {
    public:
        record_buffer(family& owner, std::string labels) : family_(owner), labels_(std::move(labels)) {}
        int level = 0;

    protected:
        int_type overflow(int_type c) override {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            if (family_.has_pending && family_.writer != this) family_.finish_pending();
            if (!family_.has_pending) {
                family_.pending.labels = labels_;
                family_.pending.level = level;
                family_.writer = this;
                family_.has_pending = true;
            }
            if (traits_type::to_char_type(c) == '\n')
                family_.finish_pending();
            else
                family_.pending.text += traits_type::to_char_type(c);
            return c;
        }
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
            return n;
        }

    private:
        family& family_;
        std::string labels_;
    };

    recording_logger(std::shared_ptr<family> shared, int accepted_level, std::string labels)
        : labels(std::move(labels)),
          family_(std::move(shared)),
          accepted_level_(accepted_level),
          buffer_(*family_, this->labels),
          stream_(&buffer_) {}

    std::shared_ptr<family> family_;
    int accepted_level_;
    record_buffer buffer_;
    std::ostream stream_;
};
