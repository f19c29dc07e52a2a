/*
 * Cuts a ticker text in two stages: cut_at_tags splits it into text and tag segments, moving each
 * tag's trailing blanks onto the text before it, and cut_into_words splits one segment into words
 * that carry their trailing blanks.
 */
#include "engine/text/text_words.hpp"

std::vector<std::string> cut_at_tags(std::string const& text, std::vector<std::string> const& tags) {
    std::vector<std::string> segments;
    // Where each tag occurs next at or after the read offset; searched again only once the
    // offset has passed it, so long texts are not rescanned for every cut.
    std::vector<std::string::size_type> next_at(tags.size(), 0);
    std::vector<bool> searched(tags.size(), false);
    std::string::size_type offset = 0;
    for (;;) {
        std::string::size_type best = std::string::npos;
        std::size_t best_tag = 0;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (tags[i].empty()) continue;
            // A tag is searched again only once its found position lies behind the offset; a tag
            // not found stays unsearched, since later offsets cannot find it either.
            if (!searched[i] || (next_at[i] != std::string::npos && next_at[i] < offset)) {
                next_at[i] = text.find(tags[i], offset);
                searched[i] = true;
            }
            if (next_at[i] != std::string::npos && (best == std::string::npos || next_at[i] < best)) {
                best = next_at[i];
                best_tag = i;
            }
        }
        if (best == std::string::npos) break;
        segments.push_back(text.substr(offset, best - offset));
        segments.push_back(tags[best_tag]);
        offset = best + tags[best_tag].size();
        // The tag was pushed last, so its text segment sits second from the end: "a<b>  c" with
        // tag "<b>" gives "a  ", "<b>", "c".
        std::string& before_tag = segments[segments.size() - 2];
        while (offset < text.size() && text[offset] == ' ') {
            before_tag += ' ';
            ++offset;
        }
    }
    if (offset < text.size()) segments.push_back(text.substr(offset));
    return segments;
}

std::vector<std::string> cut_into_words(std::string const& segment) {
    std::vector<std::string> words;
    std::string word;
    std::string::size_type i = 0;
    while (i < segment.size()) {
        const char c = segment[i];
        // A blank run closes the word even when it is empty: " ab" gives " " and "ab".
        if (c == ' ') {
            while (i < segment.size() && segment[i] == ' ') word += segment[i++];
            words.push_back(word);
            word.clear();
            continue;
        }
        // "a\tb" gives "a" and "\tb".
        if (c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.assign(1, '\t');
        } else {
            word += c;
        }
        ++i;
    }
    if (!word.empty()) words.push_back(word);
    return words;
}
