// TickerElement: one item the renderer shows: a design name, labelled values that fill the
// design's parts, a time to live, a log message and the flags the carousel reads; it reads and
// writes the element document. A value type used on the loop's thread: a copy holds a list of
// values of its own and shares the key, design and log message with the original until one of
// them changes them; what a copy shows never changes with the original.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "engine/element_value.hpp"

class TickerElement {
public:
    // The values in the order they were added (AddValue appends, SetValue changes in place); its
    // holder may insert, erase and change values through the list as well.
    std::list<element_value> values;
    // The element was made from data-hub SECURITY data: the hub's group parser sets it; a
    // document read clears it.
    bool is_karvex_added_element;

    // All fields at their defaults: no key, no design, no values, time to live -1, flags false.
    TickerElement();
    // The defaults, then the element document read with parse_element_xml.
    explicit TickerElement(std::string const& document);
    // Copy every field, the parse state included.
    TickerElement(TickerElement const& other) = default;
    TickerElement& operator=(TickerElement const& other) = default;
    virtual ~TickerElement();

    // Sets the key; a shared element also moves its entry in the key index.
    virtual void SetIndex(std::string const& key);

    std::string const& GetIndex() const { return texts().key; }
    std::string const& GetDesign() const { return texts().design; }
    std::string const& GetLogMsg() const { return texts().log_message; }
    int get_time_to_live() const { return time_to_live_; }
    bool SkipPriorityElement() const { return skip_priority_; }
    bool IsPriorityElement() const { return priority_; }
    bool IsMainElement() const { return is_main_element_; }

    void SetDesign(std::string const& design);
    void SetLogMsg(std::string const& log_message);
    void set_time_to_live(int time_to_live) { time_to_live_ = time_to_live; }
    // The skip-priority flag becomes true exactly when the value is "yes".
    void SetSkipPriorityElement(std::string value);
    void SetPriorityElement(bool priority) { priority_ = priority; }
    void SetMainElement(bool main) { is_main_element_ = main; }

    // Appends ((label, attribute), text); a label may occur more than once.
    void AddValue(std::string const& label, std::string const& attribute, std::string const& text);
    // Appends the text with the label and attribute of the value being read.
    void AddValue(std::string const& text);
    // The first value with this label gets the text and the attribute (keeping its place);
    // without one, the value is appended.
    void SetValue(std::string const& label, std::string const& attribute, std::string const& text);

    // The element document: key, design, time to live and the values, one per line, each line
    // ended by LF; texts are escaped so that the document is always well-formed XML.
    std::string ToXml() const;
    // The one-line description of the element for logs and listings; "" for an element without key.
    std::string ToLogText() const;

    // Reads an element document into the element: flags cleared, time to live -1 and the key ""
    // first; values, log message and design read are added to those already there. False when
    // the document is not well-formed: the key is then "" and what was read before the error
    // stays. Exceptions other than memory exhaustion do not occur.
    bool parse_element_xml(std::string const& document);

private:
    struct reader;
    // The parse state of the document being read, shared by copies.
    struct body;
    // The key, the design and the log message, shared by copies.
    struct element_texts {
        std::string key;
        std::string design;
        std::string log_message;
    };

    element_texts const& texts() const;
    // The texts or the body for a change: made when there are none, copied first when
    // another element shares them.
    element_texts& own_texts();
    body& own_body();

    std::shared_ptr<body> body_;            // none: empty parse state
    std::shared_ptr<element_texts> texts_;  // none: all three empty
    int time_to_live_;
    bool skip_priority_;
    bool priority_;
    bool is_main_element_;
};
