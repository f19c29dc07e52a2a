/*
 * Reads an element document into a TickerElement through Expat callbacks and writes the element
 * back out as an XML document or as a log line. parse_element_xml first resets the flags, the time
 * to live and the key, then hands the reader's start, end and characters callbacks to the parser.
 * start_element clears the body's parse state and notes a value's label, attribute and encoding,
 * characters collects text, and end_element stores that text by tag name. The key, design and log
 * message live in a shared element_texts and the parse state in a shared body; owned copies either
 * one on its first change while another element still shares it.
 */
#include "engine/ticker_element.hpp"

#include <cstdio>
#include <cstring>

#include "engine/document/ansi_text.hpp"
#include "engine/document/base64.hpp"
#include "engine/document/document_text.hpp"
#include "engine/document/expat_parser.hpp"

struct TickerElement::body {
    // Parse state of the document being read.
    std::string current_label;
    std::string current_attribute;
    // Text collected since the latest start tag, over every characters callback; end_element reads
    // it for the tag being closed.
    std::string character_data;
    // Set from the encoding attribute of a value: "base64" has the text decoded, "uft8single" has
    // it passed through utf8_to_ansi; any other encoding leaves both false.
    bool base64 = false;
    bool single_byte = false;
};

// The Expat callbacks of parse_element_xml.
struct TickerElement::reader {
    TickerElement& element;
    expat_parser& parser;

    // Each static callback recovers the reader from Expat's user data and runs its work through
    // parser.guard.
    static void XMLCALL start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
        reader& self = *static_cast<reader*>(user_data);
        self.parser.guard([&] { self.start_element(name, attributes); });
    }

    static void XMLCALL end(void* user_data, const XML_Char* name) {
        reader& self = *static_cast<reader*>(user_data);
        self.parser.guard([&] { self.end_element(name); });
    }

    static void XMLCALL characters(void* user_data, const XML_Char* text, int length) {
        reader& self = *static_cast<reader*>(user_data);
        // Expat may split one run of text over several calls and does not end the piece with a
        // null, so exactly length bytes are appended.
        self.parser.guard(
            [&] { self.element.own_body().character_data.append(text, static_cast<std::size_t>(length)); });
    }

    void start_element(const char* name, const XML_Char** attributes) {
        body& state = element.own_body();
        // Every start tag resets the state, so a value's label, attribute and encoding never carry
        // over to the next value.
        state.current_label.clear();
        state.current_attribute.clear();
        state.character_data.clear();
        state.base64 = false;
        state.single_byte = false;
        if (std::strcmp(name, "element") == 0) {
            // Without a key attribute the key stays as parse_element_xml set it, empty.
            if (const char* key = find_attribute(attributes, "key")) element.SetIndex(key);
        } else if (std::strcmp(name, "value") == 0) {
            if (const char* label = find_attribute(attributes, "label")) state.current_label = label;
            if (const char* attribute = find_attribute(attributes, "attribute")) state.current_attribute = attribute;
            if (const char* encoding = find_attribute(attributes, "encoding")) {
                state.base64 = std::strcmp(encoding, "base64") == 0;
                state.single_byte = std::strcmp(encoding, "uft8single") == 0;
            }
        }
    }

    void end_element(const char* name) {
        body& state = element.own_body();
        std::string const& data = state.character_data;
        // Tags other than these four are ignored on close.
        if (std::strcmp(name, "log_msg") == 0) {
            element.SetLogMsg(data.c_str());
        } else if (std::strcmp(name, "ttl") == 0) {
            // Surrounding whitespace goes first, then leading_integer of what remains becomes the
            // time to live.
            element.time_to_live_ = leading_integer(trim_whitespace(data));
        } else if (std::strcmp(name, "value") == 0) {
            // Both AddValue overloads append; this one takes the label and attribute noted at the
            // value's start tag.
            if (state.base64)
                element.AddValue(base64_decode_string(data));
            else if (state.single_byte)
                element.AddValue(utf8_to_ansi(data));
            else
                element.AddValue(data);
        } else if (std::strcmp(name, "design") == 0) {
            element.SetDesign(trim_whitespace(data));
        }
    }
};

TickerElement::TickerElement()
    : is_karvex_added_element(false),
      time_to_live_(-1),
      skip_priority_(false),
      priority_(false),
      is_main_element_(false) {}

TickerElement::TickerElement(std::string const& document) : TickerElement() {
    parse_element_xml(document);
}

TickerElement::~TickerElement() = default;

namespace {

// The part for a change, made when there is none and copied first when it is shared.
template <class Part>
Part& owned(std::shared_ptr<Part>& part) {
    // With no part yet, a default one is made. When another pointer also holds it (use_count above
    // 1), a private copy replaces this pointer, so the other holder keeps its content. Otherwise
    // the part is changed in place. E.g. b copied from a shares its texts (use_count 2);
    // b.SetDesign copies them first, and a keeps its old design.
    if (!part)
        part = std::make_shared<Part>();
    else if (part.use_count() > 1)
        part = std::make_shared<Part>(*part);
    return *part;
}

}  // namespace

TickerElement::element_texts const& TickerElement::texts() const {
    static const element_texts none;
    // Without texts_, one static empty element_texts serves every element, so the getters return
    // empty strings without allocating.
    return texts_ ? *texts_ : none;
}

TickerElement::element_texts& TickerElement::own_texts() {
    return owned(texts_);
}

TickerElement::body& TickerElement::own_body() {
    return owned(body_);
}

void TickerElement::SetDesign(std::string const& design) {
    // Comparing first means setting the same text never copies texts shared with another element.
    if (design != GetDesign()) own_texts().design = design;
}

void TickerElement::SetLogMsg(std::string const& log_message) {
    if (log_message != GetLogMsg()) own_texts().log_message = log_message;
}

void TickerElement::SetIndex(std::string const& key) {
    if (key != GetIndex()) own_texts().key = key;
}

void TickerElement::SetSkipPriorityElement(std::string value) {
    skip_priority_ = value == "yes";
}

void TickerElement::AddValue(std::string const& label, std::string const& attribute, std::string const& text) {
    values.push_back(element_value(std::make_pair(label, attribute), text));
}

void TickerElement::AddValue(std::string const& text) {
    body const& state = own_body();
    values.push_back(element_value(std::make_pair(state.current_label, state.current_attribute), text));
}

void TickerElement::SetValue(std::string const& label, std::string const& attribute, std::string const& text) {
    for (element_value& value : values) {
        // Only the label is compared, and only the first match changes.
        if (value.first.first == label) {
            value.first.second = attribute;
            value.second = text;
            return;
        }
    }
    AddValue(label, attribute, text);
}

std::string TickerElement::ToXml() const {
    // The log message and the four flags are not written.
    std::string xml = "<element key=\"" + escape_xml_attribute(GetIndex()) + "\">\n";
    xml += "  <design>" + escape_xml_text(GetDesign()) + "</design>\n";
    char ttl[16];
    // Sixteen bytes fit any 32-bit int in decimal: -2147483648 takes 11 characters plus the
    // terminator.
    std::snprintf(ttl, sizeof ttl, "%d", time_to_live_);
    xml += "  <ttl>" + std::string(ttl) + "</ttl>\n";
    for (element_value const& value : values) {
        xml += "  <value label=\"" + escape_xml_attribute(value.first.first) + "\" attribute=\"" +
               escape_xml_attribute(value.first.second) + "\">" + escape_xml_text(value.second) + "</value>\n";
    }
    xml += "</element>\n";
    return xml;
}

std::string TickerElement::ToLogText() const {
    if (GetIndex().empty()) return std::string();
    std::string text = GetDesign() + ": ";
    for (element_value const& value : values)
        text += value.first.first + "." + value.first.second + "=" + value.second + " ";
    text += " (" + GetIndex() + ": " + GetLogMsg() + ")";
    return text;
}

bool TickerElement::parse_element_xml(std::string const& document) {
    skip_priority_ = false;
    priority_ = false;
    is_karvex_added_element = false;
    is_main_element_ = false;
    time_to_live_ = -1;
    SetIndex(std::string());

    expat_parser parser;
    // Expat gets this stack object's address as user data, so the static callbacks can reach this
    // element while parse runs.
    reader state{*this, parser};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &reader::start, &reader::end);
    XML_SetCharacterDataHandler(parser.get(), &reader::characters);
    if (parser.parse(document)) return true;
    // The key is cleared again because a key attribute may have been read before the error.
    SetIndex(std::string());
    return false;
}
