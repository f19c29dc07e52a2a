// Element sources: where the Scroller takes the elements it shows. An element is a header (the
// name of a design in the scene) followed by triples of part, attribute and value. The reading
// end of a ticker's element channel, or a fixed list written in the "source" parameter.
// Used on the renderer host's calling thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "channels/element_record_reader.hpp"
#include "channels/named_event.hpp"
#include "channels/named_mapping.hpp"
#include "channels/reopening_channel.hpp"

class ElementSource {
public:
    virtual ~ElementSource() = default;
    // Stores the header of the element at hand and positions the source at its first triple.
    virtual bool readHeader(std::string& header) = 0;
    // Whether an element with a non-empty header is at hand.
    virtual bool hasElement() = 0;
    // The next triple of the element at hand; false at the end of the element.
    virtual bool readTriple(std::string& part, std::string& attribute, std::string& value) = 0;
    // Hands the element back to its producer.
    virtual void release() {}
    // Leaves the element whose header was just read where it is, so that the next readHeader
    // gives it again (its triples not yet read).
    virtual void keep_element() {}
    // Called once a field before the source is read: a source that keeps a channel open checks it.
    virtual void keep_open() {}
};

// The reading end of one ticker's element channel. The event is the state of the one-element
// slot: signalled means free (the service may write), not signalled means a record is waiting.
// The view is read only while the slot is full, and never past its end.
class SharedMemorySource : public ElementSource {
public:
    // Opens or creates "mem" + name and "event" + name. A record with an element that waits in the
    // slot (the service wrote it, or an earlier source read it only in part) stays there and is
    // read first; otherwise the event is set: the slot is free and the service is asked for an
    // element. Throws the Windows errors of the named objects.
    explicit SharedMemorySource(const std::string& ticker_name);

    bool readHeader(std::string& header) override;
    bool hasElement() override;
    // Reading the record's end (or the end of the view) hands the slot back.
    bool readTriple(std::string& part, std::string& attribute, std::string& value) override;
    // Sets the event; throws the Windows error "Couldn't set event".
    void release() override;

    // The slot's name when its file was cut short under the view; empty otherwise.
    std::string lost_object() const { return mapping_.lost_object(); }

private:
    bool slot_full() const;

    named_mapping mapping_;
    named_event event_;
    std::optional<element_record_reader> reader_;  // made at the first read of a full slot
};

// A ticker's element channel that may not be there yet, or may lose its file: the source reads
// like a free slot while it has no channel, reports why once, and opens the channel again at most
// once a second, as soon as the service has made the ticker's objects.
class ticker_source : public ElementSource {
public:
    using reporter = reopening_channel<SharedMemorySource>::reporter;

    // Opens the channel, or reports why it cannot; throws the Windows error of a ticker name the
    // system refuses, which no later attempt mends.
    ticker_source(const std::string& ticker_name, reporter report);

    bool readHeader(std::string& header) override;
    bool hasElement() override;
    bool readTriple(std::string& part, std::string& attribute, std::string& value) override;
    void release() override;
    void keep_element() override;
    // Lets a channel whose file was cut go, and opens one when an attempt is due.
    void keep_open() override { channel_.get(); }

private:
    reopening_channel<SharedMemorySource> channel_;
};

// A fixed list "(HEADER (part,attribute,value)...)..." read in a cycle. No escapes, no quoting,
// no trimming; anything between elements or triples that is not a "(" is skipped.
class StaticSource : public ElementSource {
public:
    explicit StaticSource(const std::string& text);

    bool readHeader(std::string& header) override;
    bool hasElement() override;
    bool readTriple(std::string& part, std::string& attribute, std::string& value) override;
    // Goes back to where the last readHeader started.
    void keep_element() override;

private:
    // Moves past the next "("; false when the text ends first.
    bool enter_parenthesis();

    std::string text_;
    bool element_open_;
    std::size_t position_;
    bool header_open_;          // elementOpen_ when the last readHeader began
    std::size_t header_start_;  // position_ when the last readHeader began
};

// The source the "source" parameter names: none for an empty text, the static list for a text
// starting with "(", otherwise the element channel of the ticker of that exact name, whose
// failures to open go to `report` (by default to the standard log stream, as lines).
std::unique_ptr<ElementSource> make_element_source(const std::string& text, ticker_source::reporter report = {});
