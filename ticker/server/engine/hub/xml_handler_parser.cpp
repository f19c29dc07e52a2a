/*
 * Drives one Expat parse through a stack of xml_handler objects. parse_xml_with_handler pushes the
 * root and points Expat's callbacks at a run on its own frame; each start tag pushes what the top
 * handler returns, and each end tag pops. run owns the handlers on its stack and deletes each one
 * once. A failed parse logs the error position and, at trace level, the input.
 */
#include "engine/hub/xml_handler_parser.hpp"

#include <deque>
#include <ostream>
#include <sstream>

#include "soul/log/escape_for_log.hpp"
#include "soul/log/peer_text.hpp"

// The handler stack of one parse and the Expat callbacks that drive it. Entry i handles the
// content of the element at depth i; a null entry stands for content that is passed over; one
// handler may stand in several neighbouring entries.
struct xml_handler_parser::run {
    expat_parser& parser;
    std::deque<xml_handler*> stack;

    explicit run(expat_parser& p) : parser(p) {}

    // Deletes what is left, a handler that stands in neighbouring entries once.
    ~run() {
        // Entries are popped from the top, and a handler is deleted only where the entry below
        // holds another pointer; a handler standing in several entries goes with its lowest one,
        // and nulls delete nothing.
        while (!stack.empty()) {
            xml_handler* top = stack.back();
            stack.pop_back();
            if (stack.empty() || stack.back() != top) delete top;
        }
    }

    static void XMLCALL start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
        run& self = *static_cast<run*>(user_data);
        self.parser.guard([&] { self.start_element(name, attributes); });
    }

    static void XMLCALL end(void* user_data, const XML_Char*) {
        run& self = *static_cast<run*>(user_data);
        self.parser.guard([&] { self.end_element(); });
    }

    static void XMLCALL characters(void* user_data, const XML_Char* text, int length) {
        run& self = *static_cast<run*>(user_data);
        self.parser.guard([&] {
            xml_handler* top = self.stack.back();
            // Expat can split one text run over several calls, hence the append; text inside
            // passed-over content is dropped.
            if (top != nullptr) top->text.append(text, static_cast<std::size_t>(length));
        });
    }

    void start_element(const char* name, const XML_Char** attributes) {
        xml_handler* top = stack.back();
        if (top == nullptr) {
            // Below a passed-over element everything is passed over; the null entry gives the
            // matching end tag something to pop.
            stack.push_back(nullptr);
            return;
        }
        attribute_map map;
        for (const XML_Char** entry = attributes; entry != nullptr && entry[0] != nullptr; entry += 2)
            map[entry[0]] = entry[1];
        xml_handler* next = top->start_element(name, map);
        // A new handler is owned here until the stack holds it.
        std::unique_ptr<xml_handler> owned(next != top ? next : nullptr);
        stack.push_back(next);
        // If push_back throws, owned deletes a new handler; a handler that returned itself stays
        // unowned, so it is not deleted twice.
        owned.release();
    }

    void end_element() {
        xml_handler* top = stack.back();
        if (top != nullptr) top->end_element();
        stack.pop_back();
        // The handler is deleted after its end_element unless it also stands in the entry below,
        // as it does after returning itself for this child.
        if (stack.empty() || stack.back() != top) delete top;
    }
};

xml_handler_parser::xml_handler_parser() = default;

xml_handler_parser::~xml_handler_parser() = default;

void xml_handler_parser::set_logger(boost::shared_ptr<soul::logger_base> const& logger) {
    logger_ = logger;
}

void xml_handler_parser::parse_xml_with_handler(std::unique_ptr<xml_handler> root, std::string const& text) {
    // Nothing has been pushed yet, so root is deleted by its unique_ptr.
    if (text.empty()) return;
    run state(parser_);
    state.stack.push_back(root.get());
    // Released only after the push, so a throwing push_back leaves root owned; from here state's
    // destructor deletes it.
    root.release();
    XML_SetUserData(parser_.get(), &state);
    XML_SetElementHandler(parser_.get(), &run::start, &run::end);
    XML_SetCharacterDataHandler(parser_.get(), &run::characters);
    const bool well_formed = parser_.parse(text);
    // state dies with this frame, so Expat must stop pointing at it.
    XML_SetUserData(parser_.get(), nullptr);
    if (well_formed) return;

    if (soul::logs(logger_, soul::level::failure)) {
        logger_->stream(soul::level::failure) << "XML_Parse error:" << parser_.error_text() << "\n";
        logger_->stream(soul::level::failure) << "Line: " << parser_.error_line() << "\n";
        logger_->stream(soul::level::failure) << "Column: " << parser_.error_column() << "\n";
    }
    if (soul::logs(logger_, soul::level::trace)) {
        logger_->stream(soul::level::trace) << "Xml input was:\n";
        logger_->stream(soul::level::trace) << soul::peer_text(text) << "\n";
    }
}

std::string get_attribute(attribute_map const& attributes, std::string const& name) {
    const attribute_map::const_iterator found = attributes.find(name);
    return found != attributes.end() ? found->second : std::string();
}

std::string escape_nonprintable(std::string const& text) {
    std::ostringstream out;
    soul::escape_for_log(out, text.data(), static_cast<unsigned>(text.size()), soul::escape_form::hex_keeping_lines);
    return out.str();
}
