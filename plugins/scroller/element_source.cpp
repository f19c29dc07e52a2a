/*
 * Provides the sources a Scroller reads elements from, each yielding a header and then its (part,
 * attribute, value) triples. SharedMemorySource reads records from a named mapping, with an event
 * as handshake: an unsignalled event means the slot holds a record, and setting it hands the slot
 * back to the service. ticker_source forwards to a SharedMemorySource its channel opens, treating
 * no open source as no element. StaticSource parses a literal text of parenthesised elements and
 * starts over at its end, and make_element_source picks the kind from the text.
 */
#include "element_source.hpp"

#include "channels/channel_names.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"

#include <iostream>
#include <utility>

SharedMemorySource::SharedMemorySource(const std::string& ticker_name)
    : mapping_(element_slot_name(ticker_name), channel_size, mapping_access::read_only),
      event_(element_event_name(ticker_name)) {
    // The service writes a record only into a free slot and then hands it over, so a full slot
    // with an element in it is one nobody has shown yet: a new source (Soft Init, a new ticker)
    // takes it instead of dropping it.
    if (!slot_full() || !element_record_reader(mapping_.view(), mapping_.size()).has_element()) release();
}

bool SharedMemorySource::slot_full() const {
    // A failed wait counts as a free slot: nothing is read.
    return WaitForSingleObject(event_.handle(), 0) == WAIT_TIMEOUT;
}

bool SharedMemorySource::readHeader(std::string& header) {
    if (!slot_full()) return false;
    // The reader is made at the first header and kept for later reads.
    if (!reader_) reader_.emplace(mapping_.view(), mapping_.size());
    reader_->read_header(header);
    return true;
}

bool SharedMemorySource::hasElement() {
    if (!slot_full()) return false;
    // A temporary reader only peeks, leaving reader_ as it is.
    if (element_record_reader(mapping_.view(), mapping_.size()).has_element()) return true;
    release();  // the service's "no element" record: ask for the next one
    return false;
}

bool SharedMemorySource::readTriple(std::string& part, std::string& attribute, std::string& value) {
    if (!reader_) return false;  // no header was read yet
    if (reader_->read_value(part, attribute, value)) return true;
    // The end of the values releases the slot, handing the element back to the service.
    release();
    return false;
}

void SharedMemorySource::release() {
    // A failed SetEvent throws with the Windows error code.
    if (!SetEvent(event_.handle())) soul::osutil::win32::throw_win32_error("Couldn't set event", GetLastError());
}

ticker_source::ticker_source(const std::string& ticker_name, reporter report)
    : channel_([ticker_name] { return std::make_unique<SharedMemorySource>(ticker_name); }, std::move(report)) {}

bool ticker_source::readHeader(std::string& header) {
    SharedMemorySource* open = channel_.current();
    return open && open->readHeader(header);
}

bool ticker_source::hasElement() {
    SharedMemorySource* open = channel_.current();
    return open && open->hasElement();
}

bool ticker_source::readTriple(std::string& part, std::string& attribute, std::string& value) {
    SharedMemorySource* open = channel_.current();
    return open && open->readTriple(part, attribute, value);
}

void ticker_source::release() {
    if (SharedMemorySource* open = channel_.current()) open->release();
}

void ticker_source::keep_element() {
    if (SharedMemorySource* open = channel_.current()) open->keep_element();
}

StaticSource::StaticSource(const std::string& text)
    : text_(text), element_open_(false), position_(0), header_open_(false), header_start_(0) {}

void StaticSource::keep_element() {
    // Rewinds to where the last header read began, so the same element is read again.
    element_open_ = header_open_;
    position_ = header_start_;
}

bool StaticSource::hasElement() {
    // Any non-empty text counts as having an element, since the text is read round and round.
    return !text_.empty();
}

bool StaticSource::enter_parenthesis() {
    const std::size_t open = text_.find('(', position_);
    // Lands just past the next "(", or at the end when there is none.
    position_ = open == std::string::npos ? text_.size() : open + 1;
    return position_ != text_.size();
}

bool StaticSource::readHeader(std::string& header) {
    header_open_ = element_open_;
    header_start_ = position_;
    const std::size_t end = text_.size();
    if (position_ == end) {
        // Reaching the end starts over at the beginning.
        position_ = 0;
        element_open_ = false;
    }
    // Skip what is left of the element before, up to the first ")".
    while (element_open_) {
        // Running out while skipping returns false; the next call then starts over.
        if (position_ == end) return false;
        if (text_[position_++] == ')') element_open_ = false;
    }
    if (position_ == end) position_ = 0;
    // Still at the end after wrapping means the text is empty.
    if (position_ == end) return false;
    if (!enter_parenthesis()) return false;
    std::size_t stop = text_.find_first_of(" )", position_);
    // In "(news (t,text,Hi))" the header is "news" and reading stops at the space.
    if (stop == std::string::npos) stop = end;
    header.assign(text_, position_, stop - position_);
    position_ = stop;
    element_open_ = true;
    return true;
}

bool StaticSource::readTriple(std::string& part, std::string& attribute, std::string& value) {
    const std::size_t end = text_.size();
    // The element's own ")" or the end of the text ends its triples.
    if (!element_open_ || position_ == end || text_[position_] == ')') return false;
    if (!enter_parenthesis()) return false;
    const std::size_t close = text_.find(')', position_);
    std::string triple;
    if (close == std::string::npos) {
        // A triple without a closing ")" takes the rest of the text.
        triple.assign(text_, position_, std::string::npos);
        position_ = end;
    } else {
        triple.assign(text_, position_, close - position_);
        position_ = close + 1;
    }
    const std::size_t first = triple.find(',');
    const std::size_t second = first == std::string::npos ? first : triple.find(',', first + 1);
    part = triple.substr(0, first);
    // Only the first two commas split: "t,text,a,b" gives part "t", attribute "text", value "a,b";
    // "t" alone leaves attribute and value empty.
    attribute = first == std::string::npos ? std::string() : triple.substr(first + 1, second - first - 1);
    value = second == std::string::npos ? std::string() : triple.substr(second + 1);
    return true;
}

std::unique_ptr<ElementSource> make_element_source(const std::string& text, ticker_source::reporter report) {
    // Empty text gives no source; text starting with "(" is static, anything else names a ticker.
    if (text.empty()) return nullptr;
    if (text[0] == '(') return std::make_unique<StaticSource>(text);
    // Without a reporter, reasons go to the log stream on one line each.
    if (!report) report = [](const std::string& reason) { std::clog << soul::one_line(reason) << "\n"; };
    return std::make_unique<ticker_source>(text, std::move(report));
}
