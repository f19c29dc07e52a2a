// One Expat parser owned for one document, with the rule that no exception crosses Expat: a
// callback runs its work through `guard`, which catches, stops the parser and keeps the
// exception, and `parse` rethrows it once Expat has returned. Used on the loop's thread.
#pragma once

#include <exception>
#include <string>

#include <expat.h>

class expat_parser {
public:
    // A parser with no encoding argument: the document's own declaration decides.
    expat_parser();
    ~expat_parser();

    expat_parser(expat_parser const&) = delete;
    expat_parser& operator=(expat_parser const&) = delete;

    XML_Parser get() const { return parser_; }

    // Parses the whole text as one final document. True when it was well-formed; false with the
    // error code, line and column kept. An exception captured by `guard` is rethrown here.
    bool parse(std::string const& text);

    // Runs one callback's work; an exception stops the parser and is kept for `parse`. Once an
    // exception is kept, further callbacks (Expat may still deliver some) do nothing.
    template <class Work>
    void guard(Work&& work) {
        if (failure_) return;
        try {
            work();
        } catch (...) {
            failure_ = std::current_exception();
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    XML_Error error_code() const { return error_code_; }
    // Expat's text for the error code of the failed parse.
    std::string error_text() const;
    unsigned long error_line() const { return error_line_; }
    unsigned long error_column() const { return error_column_; }

private:
    XML_Parser parser_;
    std::exception_ptr failure_;
    XML_Error error_code_ = XML_ERROR_NONE;
    unsigned long error_line_ = 0;
    unsigned long error_column_ = 0;
};
