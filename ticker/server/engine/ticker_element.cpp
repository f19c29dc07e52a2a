#include "engine/ticker_element.hpp"

#include <cstdio>
#include <cstring>

#include "engine/document/ansi_text.hpp"
#include "engine/document/base64.hpp"
#include "engine/document/document_text.hpp"
#include "engine/document/expat_parser.hpp"

// The Expat callbacks of parse_element_xml.
struct TickerElement::reader {
    TickerElement& element;
    expat_parser& parser;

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
        self.parser.guard([&] { self.element.character_data_.append(text, static_cast<std::size_t>(length)); });
    }

    void start_element(const char* name, const XML_Char** attributes) {
        element.current_label_.clear();
        element.current_attribute_.clear();
        element.character_data_.clear();
        element.base64_ = false;
        element.single_byte_ = false;
        if (std::strcmp(name, "element") == 0) {
            if (const char* key = find_attribute(attributes, "key")) element.SetIndex(key);
        } else if (std::strcmp(name, "value") == 0) {
            if (const char* label = find_attribute(attributes, "label")) element.current_label_ = label;
            if (const char* attribute = find_attribute(attributes, "attribute")) element.current_attribute_ = attribute;
            if (const char* encoding = find_attribute(attributes, "encoding")) {
                element.base64_ = std::strcmp(encoding, "base64") == 0;
                element.single_byte_ = std::strcmp(encoding, "uft8single") == 0;
            }
        }
    }

    void end_element(const char* name) {
        std::string const& data = element.character_data_;
        if (std::strcmp(name, "log_msg") == 0) {
            element.log_message_ = data.c_str();
        } else if (std::strcmp(name, "ttl") == 0) {
            element.time_to_live_ = leading_integer(trim_whitespace(data));
        } else if (std::strcmp(name, "value") == 0) {
            if (element.base64_)
                element.AddValue(base64_decode_string(data));
            else if (element.single_byte_)
                element.AddValue(utf8_to_ansi(data));
            else
                element.AddValue(data);
        } else if (std::strcmp(name, "design") == 0) {
            element.design_ = trim_whitespace(data);
        }
    }
};

TickerElement::TickerElement()
    : time_to_live_(-1),
      skip_priority_(false),
      priority_(false),
      is_karvex_added_element_(false),
      is_main_element_(false),
      base64_(false),
      single_byte_(false) {}

TickerElement::TickerElement(std::string const& document) : TickerElement() {
    parse_element_xml(document);
}

TickerElement::~TickerElement() = default;

void TickerElement::SetIndex(std::string const& key) {
    key_ = key;
}

void TickerElement::SetSkipPriorityElement(std::string value) {
    skip_priority_ = value == "yes";
}

void TickerElement::AddValue(std::string const& label, std::string const& attribute, std::string const& text) {
    values_.push_back(element_value(std::make_pair(label, attribute), text));
}

void TickerElement::AddValue(std::string const& text) {
    AddValue(current_label_, current_attribute_, text);
}

void TickerElement::SetValue(std::string const& label, std::string const& attribute, std::string const& text) {
    for (element_value& value : values_) {
        if (value.first.first == label) {
            value.first.second = attribute;
            value.second = text;
            return;
        }
    }
    AddValue(label, attribute, text);
}

std::string TickerElement::ToXml() const {
    std::string xml = "<element key=\"" + escape_xml_attribute(key_) + "\">\n";
    xml += "  <design>" + escape_xml_text(design_) + "</design>\n";
    char ttl[16];
    std::snprintf(ttl, sizeof ttl, "%d", time_to_live_);
    xml += "  <ttl>" + std::string(ttl) + "</ttl>\n";
    for (element_value const& value : values_) {
        xml += "  <value label=\"" + escape_xml_attribute(value.first.first) + "\" attribute=\"" +
               escape_xml_attribute(value.first.second) + "\">" + escape_xml_text(value.second) + "</value>\n";
    }
    xml += "</element>\n";
    return xml;
}

std::string TickerElement::ToLogText() const {
    if (key_.empty()) return std::string();
    std::string text = design_ + ": ";
    for (element_value const& value : values_)
        text += value.first.first + "." + value.first.second + "=" + value.second + " ";
    text += " (" + key_ + ": " + log_message_ + ")";
    return text;
}

bool TickerElement::parse_element_xml(std::string const& document) {
    skip_priority_ = false;
    priority_ = false;
    is_karvex_added_element_ = false;
    is_main_element_ = false;
    time_to_live_ = -1;
    SetIndex(std::string());

    expat_parser parser;
    reader state{*this, parser};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), &reader::start, &reader::end);
    XML_SetCharacterDataHandler(parser.get(), &reader::characters);
    if (parser.parse(document)) return true;
    SetIndex(std::string());
    return false;
}
