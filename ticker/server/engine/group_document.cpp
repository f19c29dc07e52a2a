/*
 * Reads a group document with Expat into a group_document. The group_reader holds the parse state,
 * and its three static callbacks run each Expat event through the parser's guard, so an exception
 * stops the parse and parse rethrows it. Each start tag resets the collected text and the value
 * encoding flags, and end tags consume that text. An element is built between its start and end
 * tags, then copied into the document together with the default design current at its end tag.
 */
#include "engine/group_document.hpp"

#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>

#include <boost/lexical_cast.hpp>

#include "engine/document/ansi_text.hpp"
#include "engine/document/base64.hpp"
#include "engine/document/document_text.hpp"
#include "engine/document/expat_parser.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// The Expat callbacks and the parse state of one group document.
struct group_reader {
    group_reader(group_document& d, boost::shared_ptr<soul::logger_base> const& l, expat_parser& p)
        : document(d), logger(l), parser(p) {}

    group_document& document;
    // This refers to the caller's pointer, so it is valid only while read runs.
    boost::shared_ptr<soul::logger_base> const& logger;
    expat_parser& parser;
    // Null outside an element tag; log_msg, ttl, value and design end tags do nothing while it is
    // null.
    std::unique_ptr<TickerElement> element;  // the element being read
    // Expat may deliver one text in several pieces, hence the append, and a start tag clears what
    // came before.
    std::string character_data;
    bool base64 = false;
    bool single_byte = false;

    static void XMLCALL start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
        group_reader& self = *static_cast<group_reader*>(user_data);
        self.parser.guard([&] { self.start_element(name, attributes); });
    }

    static void XMLCALL end(void* user_data, const XML_Char* name) {
        group_reader& self = *static_cast<group_reader*>(user_data);
        self.parser.guard([&] { self.end_element(name); });
    }

    static void XMLCALL characters(void* user_data, const XML_Char* text, int length) {
        group_reader& self = *static_cast<group_reader*>(user_data);
        self.parser.guard([&] { self.character_data.append(text, static_cast<std::size_t>(length)); });
    }

    void start_element(const char* name, const XML_Char** attributes) {
        character_data.clear();
        base64 = false;
        single_byte = false;
        if (std::strcmp(name, "group") == 0)
            start_group(attributes);
        else if (std::strcmp(name, "element") == 0)
            start_group_element(attributes);
        else if (std::strcmp(name, "value") == 0)
            start_value(attributes);
    }

    void start_group(const XML_Char** attributes) {
        SOUL_LOG(logger, soul::level::trace) << "startElement: Found group\n";
        if (const char* name = find_attribute(attributes, "name")) document.name = name;
        if (const char* chunking = find_attribute(attributes, "chunking")) {
            // A negative chunking would never let a pass hand anything out: it counts as 0.
            const int value = leading_integer(chunking);
            document.chunking = value < 0 ? 0 : value;
        }
        if (const char* immortal = find_attribute(attributes, "immortal"))
            document.mortal = std::strcmp(immortal, "no") == 0;
        if (const char* interval = find_attribute(attributes, "interval")) {
            const int value = leading_integer(interval);
            // The last run moves back by the interval each time a group tag sets it; for example,
            // 0 with an interval of 30 gives -30.
            document.last_run -= value;
            document.interval = value;
        }
        if (const char* duration = find_attribute(attributes, "duration"))
            document.duration = leading_integer(duration);
        if (const char* ttl = find_attribute(attributes, "ttl")) read_ttl_attribute(ttl);
    }

    // An optional sign and digits, white space allowed after them but not before.
    void read_ttl_attribute(std::string text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        // The whole remaining text must be an int: "30 " is trimmed and parses, while " 30" fails
        // and leaves the ttl as it was.
        try {
            document.ttl = boost::lexical_cast<int>(text);
        } catch (boost::bad_lexical_cast const&) {
            SOUL_LOG(logger, soul::level::failure) << "Failed lexical cast of ttl from xml\n";
        }
    }

    void start_group_element(const XML_Char** attributes) {
        element.reset(new TickerElement());
        current_label.clear();
        current_attribute.clear();
        // The default design and ttl are taken as they stand at this start tag, so a later
        // defaultdesign or ttl on the group does not change this element.
        element->SetDesign(document.default_design);
        element->set_time_to_live(document.ttl);
        if (const char* key = find_attribute(attributes, "key")) element->SetIndex(key);
        const char* role = find_attribute(attributes, "role");
        if (role != nullptr && std::strcmp(role, "main") == 0) {
            SOUL_LOG(logger, soul::level::info)
                << soul::peer_text(document.name) << "/" << soul::peer_text(element->GetIndex()) << ": Main Element\n";
            element->SetLogMsg(document.name);
            element->SetMainElement(true);
            document.has_main_element = true;
        }
        if (const char* skip = find_attribute(attributes, "priority_skip")) element->SetSkipPriorityElement(skip);
    }

    void start_value(const XML_Char** attributes) {
        if (!element) return;
        // Label and attribute carry over from the previous value of the element when absent.
        const char* label = find_attribute(attributes, "label");
        const char* attribute = find_attribute(attributes, "attribute");
        if (label != nullptr) current_label = label;
        if (attribute != nullptr) current_attribute = attribute;
        // The flags were reset at this start tag; an encoding other than "base64" or "uft8single"
        // leaves both false, and the text is kept as it is.
        if (const char* encoding = find_attribute(attributes, "encoding")) {
            base64 = std::strcmp(encoding, "base64") == 0;
            single_byte = std::strcmp(encoding, "uft8single") == 0;
        }
    }

    void end_element(const char* name) {
        if (std::strcmp(name, "element") == 0) {
            if (element) {
                // The element is copied with the default design as it stands now, which may differ
                // from the one set at its start tag.
                document.elements.push_back(group_document::entry{*element, document.default_design});
                element.reset();
            }
        } else if (std::strcmp(name, "log_msg") == 0) {
            if (element) element->SetLogMsg(character_data.c_str());
        } else if (std::strcmp(name, "ttl") == 0) {
            if (element) element->set_time_to_live(leading_integer(trim_whitespace(character_data)));
        } else if (std::strcmp(name, "value") == 0) {
            if (element) {
                std::string text = character_data;
                if (base64)
                    text = base64_decode_string(character_data);
                else if (single_byte)
                    text = utf8_to_ansi(character_data);
                element->AddValue(current_label, current_attribute, text);
            }
        } else if (std::strcmp(name, "design") == 0) {
            if (element) element->SetDesign(trim_whitespace(character_data));
        } else if (std::strcmp(name, "section") == 0) {
            // c_str() cuts the trimmed text at its first NUL byte.
            document.section = trim_whitespace(character_data).c_str();
            SOUL_LOG(logger, soul::level::trace) << "Found section: " << soul::peer_text(document.section) << "\n";
        } else if (std::strcmp(name, "subscribeurl") == 0) {
            document.subscribe_urls.push_back(trim_whitespace(character_data));
        } else if (std::strcmp(name, "defaultdesign") == 0) {
            // Unlike design, the default design is stored untrimmed.
            document.default_design = character_data;
        }
    }

    // Label and attribute of the element being read, kept from one value to the next.
    std::string current_label;
    std::string current_attribute;
};

}  // namespace

// The parser and reader live on this stack frame, so the user-data pointer stays valid for the
// whole parse, and an exception kept by guard leaves read through parse.
bool group_document::read(std::string const& text, boost::shared_ptr<soul::logger_base> const& logger) {
    expat_parser parser;
    group_reader reader(*this, logger, parser);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &group_reader::start, &group_reader::end);
    XML_SetCharacterDataHandler(parser.get(), &group_reader::characters);
    if (parser.parse(text)) return true;
    // The document came from a client: its start, escaped, and its length, so that a huge one
    // neither floods the log nor holds up the loop, and none of its bytes can start a line.
    std::cerr << "Parse error in TickerGroup::ParseXML :" << parser.error_text() << "\n"
              << "Line number: " << parser.error_line() << "\n"
              << "XML with error: \n"
              << soul::peer_text(text) << "\n";
    return false;
}
