// xml_handler_parser: runs one document through a stack of xml_handler objects on an Expat
// parser and reports documents that are not well-formed to its logger. One driver per document;
// loop thread only.
#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/document/expat_parser.hpp"
#include "engine/hub/xml_handler.hpp"
#include "soul/log/logger_base.hpp"

class xml_handler_parser {
public:
    // An Expat parser with no encoding argument; no logger.
    xml_handler_parser();
    ~xml_handler_parser();

    xml_handler_parser(xml_handler_parser const&) = delete;
    xml_handler_parser& operator=(xml_handler_parser const&) = delete;

    // The logger for parse errors; with none, nothing is logged.
    void set_logger(boost::shared_ptr<soul::logger_base> const& logger);

    // The Expat parser, for settings such as the encoding before the parse.
    XML_Parser get_parser() const { return parser_.get(); }

    // Runs the text through the handler stack with `root` receiving the document element; every
    // handler is deleted exactly once by the end. An empty text is not parsed. A text that is not
    // well-formed stops at the error, which is logged (level 20, and the input at level 95);
    // what the handlers did before it stands. An exception of a handler stops the parse and is
    // rethrown here after the handlers were deleted.
    void parse_xml_with_handler(std::unique_ptr<xml_handler> root, std::string const& text);

private:
    struct run;

    boost::shared_ptr<soul::logger_base> logger_;
    expat_parser parser_;
};

// The attribute's value, or "" when the map has no such name.
std::string get_attribute(attribute_map const& attributes, std::string const& name);

// The text with every byte other than TAB, LF, CR and 0x20..0x7E written as "\x" and two
// lower-case hexadecimal digits.
std::string escape_nonprintable(std::string const& text);
