// xml_handler: base of the handlers that read data-hub documents; each handles the content of
// one element and decides, per child, which handler reads the child's content. Handlers live on
// the parse driver's stack for one document; loop thread only.
#pragma once

#include <map>
#include <string>

// Attribute name to value, built afresh for every start tag.
typedef std::map<std::string, std::string> attribute_map;

class xml_handler {
public:
    virtual ~xml_handler();

    // Called for each child element that starts while this handler is at the top; returns the
    // handler for the child's content: a new handler (the stack owns it), this handler, or null
    // to pass over the child's whole content. The base passes over every child.
    virtual xml_handler* start_element(std::string const& name, attribute_map const& attributes);

    // Called when an element whose content this handler handles ends. The base does nothing.
    virtual void end_element();

    // Character data delivered while this handler was at the top; handlers decide when to clear it.
    std::string text;
};
