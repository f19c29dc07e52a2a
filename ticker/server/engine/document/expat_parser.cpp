#include "engine/document/expat_parser.hpp"

#include <new>

expat_parser::expat_parser() : parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) throw std::bad_alloc();
}

expat_parser::~expat_parser() {
    XML_ParserFree(parser_);
}

bool expat_parser::parse(std::string const& text) {
    // Fed in pieces: Expat copies what it is given into a buffer of its own, so a huge text is
    // never copied whole, and one that is not well-formed is given up at the piece where it fails.
    const std::size_t piece = 64 * 1024;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t length = text.size() - offset < piece ? text.size() - offset : piece;
        const bool final = offset + length == text.size();
        status = XML_Parse(parser_, text.data() + offset, static_cast<int>(length), final ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < text.size());

    if (failure_) {
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
    if (status == XML_STATUS_OK) return true;
    error_code_ = XML_GetErrorCode(parser_);
    error_line_ = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_));
    error_column_ = static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_));
    return false;
}

std::string expat_parser::error_text() const {
    const XML_LChar* text = XML_ErrorString(error_code_);
    return text != nullptr ? std::string(text) : std::string();
}
