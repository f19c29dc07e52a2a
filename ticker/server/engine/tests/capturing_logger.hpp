// A logger for tests that keeps every record it accepts as (level, text): a record ends at a line
// end, and whatever is written without one counts as a record of its own when the next record
// starts or when the records are read. Sub-loggers share the records. One test thread only.
#pragma once

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "soul/logger_base.hpp"

class capturing_logger : public soul::logger_base
{
public:
    struct record {
        int level;
        std::string text;
    };

    explicit capturing_logger(int accepted_level = 100)
        : store_(boost::make_shared<shared_store>()), accepted_level_(accepted_level), buffer_(store_), stream_(&buffer_)
    {
    }

    bool should_log(log_level level) const override { return level <= accepted_level_; }

    std::ostream& stream(log_level level) override
    {
        store_->finish_pending();
        store_->level = level;
        return stream_;
    }

    boost::shared_ptr<soul::logger_base> create_sublogger(std::string const&, log_level level) override
    {
        boost::shared_ptr<capturing_logger> child(new capturing_logger(store_, level == -1 ? accepted_level_ : level));
        return child;
    }

    void set_accepted_level(int level) { accepted_level_ = level; }

    std::vector<record> records() const
    {
        store_->finish_pending();
        return store_->records;
    }

    // The texts of the records of one level, in order.
    std::vector<std::string> texts(int level) const
    {
        std::vector<std::string> result;
        for (record const& r : records())
            if (r.level == level) result.push_back(r.text);
        return result;
    }

    // All records as "level: text" lines, for messages and whole-log comparisons.
    std::string dump() const
    {
        std::ostringstream out;
        for (record const& r : records()) out << r.level << ": " << r.text << "\n";
        return out.str();
    }

    // True when some record's text contains the fragment.
    bool contains(std::string const& fragment) const
    {
        for (record const& r : records())
            if (r.text.find(fragment) != std::string::npos) return true;
        return false;
    }

    void clear()
    {
        store_->finish_pending();
        store_->records.clear();
    }

private:
    struct shared_store {
        std::vector<record> records;
        std::string pending;
        bool has_pending = false;
        int level = 0;

        void finish_pending()
        {
            if (has_pending) records.push_back(record{level, pending});
            pending.clear();
            has_pending = false;
        }
    };

    class record_buffer : public std::streambuf
    {
    public:
        explicit record_buffer(boost::shared_ptr<shared_store> const& store) : store_(store) {}

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
            if (traits_type::to_char_type(c) == '\n') {
                store_->records.push_back(record{store_->level, store_->pending});
                store_->pending.clear();
                store_->has_pending = false;
            } else {
                store_->pending += traits_type::to_char_type(c);
                store_->has_pending = true;
            }
            return c;
        }

    private:
        boost::shared_ptr<shared_store> store_;
    };

    capturing_logger(boost::shared_ptr<shared_store> const& store, int accepted_level)
        : store_(store), accepted_level_(accepted_level), buffer_(store_), stream_(&buffer_)
    {
    }

    boost::shared_ptr<shared_store> store_;
    int accepted_level_;
    record_buffer buffer_;
    std::ostream stream_;
};
