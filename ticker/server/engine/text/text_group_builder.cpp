/*
 * Turns operator text into ticker elements. text_group_words base64-decodes the text when it has
 * the encoded marker and returns it as a single word when it has the raw marker. Otherwise it cuts
 * the text at the table tags and into words. build_text_elements walks those words, switching the
 * current design at design tags and making icon elements at icon tags. It keys each element by a
 * zero-padded ordinal. make_flip_element builds the single element of a flip group.
 */
#include "engine/text/text_group_builder.hpp"

#include <cstdio>

#include "engine/document/base64.hpp"
#include "engine/text/text_markers.hpp"
#include "engine/text/text_words.hpp"

namespace {

// The ordinal as a decimal number of at least `width` digits, filled with zeros.
std::string ordinal_key(std::size_t ordinal, int width) {
    char key[32];
    std::snprintf(key, sizeof key, "%0*zu", width, ordinal);
    return key;
}

// The number of digits of the last ordinal, but never below 4. For example, a last ordinal of 2
// gives 4 ("0002"), and a last ordinal of 12344 gives 5.
int key_width(std::size_t last_ordinal) {
    int digits = 1;
    for (std::size_t n = last_ordinal; n >= 10; n /= 10) ++digits;
    return digits < 4 ? 4 : digits;
}

}  // namespace

std::vector<std::string> text_group_words(std::string const& text, text_group_tables const& tables) {
    // Decoding comes first, so a text that decodes to something starting with the raw marker still
    // becomes one word.
    const std::string working = starts_with_encoded_marker(text) ? base64_decode_string(text) : text;
    if (starts_with_raw_marker(working)) return std::vector<std::string>(1, working);
    std::vector<std::string> tags;
    for (text_group_tables::text_map::value_type const& entry : tables.icon_designs) tags.push_back(entry.first);
    for (text_group_tables::text_map::value_type const& entry : tables.designs) tags.push_back(entry.first);
    std::vector<std::string> words;
    for (std::string const& segment : cut_at_tags(working, tags)) {
        for (std::string& word : cut_into_words(segment)) words.push_back(std::move(word));
    }
    return words;
}

std::vector<TickerElement> build_text_elements(text_group_request const& request, text_group_tables const& tables) {
    const std::vector<std::string> words = text_group_words(request.text, tables);
    const bool has_start = !request.startdesign.empty();
    const bool has_end = !request.enddesign.empty();
    // Design tags are counted even though they make no element, so the width covers every ordinal
    // handed out.
    const std::size_t ordinals = (has_start ? 1 : 0) + words.size() + (has_end ? 1 : 0);
    const int width = key_width(ordinals == 0 ? 0 : ordinals - 1);

    std::vector<TickerElement> elements;
    std::size_t ordinal = 0;
    bool first_done = false;
    // The first element of the group carries the log message and the operator's command.
    auto complete_first = [&](TickerElement& element) {
        // Only the first element pushed is completed. If every word is a design tag and there is
        // no start or end design, no element is produced at all.
        if (first_done) return;
        element.SetLogMsg(request.logmsg);
        if (!request.on_enter.empty()) element.AddValue("_", "onEnter", request.on_enter);
        first_done = true;
    };

    if (has_start) {
        TickerElement start;
        start.SetIndex(ordinal_key(ordinal++, width));
        start.SetDesign(request.startdesign);
        complete_first(start);
        elements.push_back(start);
    }

    std::string current_design = request.design;
    for (std::string const& word : words) {
        // The ordinal is taken before the design-tag check, so a design tag leaves a gap in the
        // keys. With no start design, "a", a tag and "b" are keyed "0000" and "0002".
        const std::size_t word_ordinal = ordinal++;
        const text_group_tables::text_map::const_iterator design_tag = tables.designs.find(word);
        if (design_tag != tables.designs.end()) {
            current_design = design_tag->second;
            continue;
        }
        TickerElement element;
        element.SetIndex(ordinal_key(word_ordinal, width));
        const text_group_tables::text_map::const_iterator icon = tables.icon_designs.find(word);
        // Design tags are looked up first, so a word found in both tables only switches the
        // design.
        if (icon != tables.icon_designs.end()) {
            element.SetDesign(icon->second);
            const text_group_tables::text_map::const_iterator command = tables.icon_commands.find(word);
            if (command != tables.icon_commands.end()) element.AddValue("_", "onEnter", command->second);
        } else {
            element.SetDesign(current_design);
            // Words in the request's design are labelled with textpart. After a switch, the design
            // name itself becomes the label, unless the switch leads back to the request's design.
            const std::string& label = current_design == request.design ? request.textpart : current_design;
            element.AddValue(label, "text", word);
        }
        // Padding goes on every word and icon element but never on the start or end element.
        if (request.padding != 0) element.AddValue("_", "padding", std::to_string(request.padding));
        complete_first(element);
        elements.push_back(element);
    }

    if (has_end) {
        TickerElement end;
        end.SetIndex(ordinal_key(ordinal++, width));
        end.SetDesign(request.enddesign);
        complete_first(end);
        elements.push_back(end);
    }
    return elements;
}

TickerElement make_flip_element(std::string const& text, std::string const& design, std::string const& textpart,
                                std::string const& logmsg, int duration, std::string const& on_enter,
                                std::string const& on_exit) {
    TickerElement element;
    element.SetIndex("a");
    element.SetDesign(design);
    element.AddValue(textpart, "text", text);
    if (duration > 0) element.AddValue("_", "duration", std::to_string(duration));
    if (!on_enter.empty()) element.AddValue("_", "onEnter", on_enter);
    if (!on_exit.empty()) element.AddValue("_", "onExit", on_exit);
    element.SetLogMsg(logmsg);
    return element;
}
