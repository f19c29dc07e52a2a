// The tables a ticker keeps for groups made from text: designs by tag (a tag switches the design
// of the words after it) and icons by tag (a tag becomes an icon element with that design and
// the command put into its "onEnter" value). A value type; loop thread only.
#pragma once

#include <map>
#include <string>

struct text_group_tables {
    typedef std::map<std::string, std::string> text_map;

    text_map icon_designs;
    text_map designs;
    text_map icon_commands;
};
