// How a text given to the ticker is cut into the words of a text group: first at tags (whose
// blanks move to the text before them), then each segment into words that keep the blanks after
// them. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

// The text cut at the tags (empty tags are ignored): the text before each tag and the tag itself
// as segments of their own, in order, and the rest of the text last when it is not empty. The
// earliest occurrence of any tag is cut first; at equal positions the tag earlier in the list wins.
// Blanks right after a tag are moved to the end of the segment before it.
std::vector<std::string> cut_at_tags(std::string const& text, std::vector<std::string> const& tags);

// The words of a segment: every word keeps the blanks that follow it, blanks at the start form a
// word of their own, and a tab starts a new word.
std::vector<std::string> cut_into_words(std::string const& segment);
