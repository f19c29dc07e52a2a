// Fuzz target of the group and element documents: the bytes are one document, given to every
// entry point of a ticker that takes a group document and to those that take an element
// document, each on a real ticker that already shows a group; the ticker's elements are then
// pulled as its supplier pulls them. Checks: the document of every element read, delivered or
// written reads back, keeps its key and values, and is the same after a second writing.
#include <functional>
#include <string>
#include <vector>

#include "engine/group_document.hpp"
#include "fuzz_ticker.hpp"

namespace {

const char* const shown_group =
    "<ticker><group name=\"base\" chunking=\"1\"><section>Markets</section>"
    "<element key=\"one\"><design>plain</design><value label=\"text\">first</value></element>"
    "<element key=\"two\"><value label=\"text\">second</value></element></group></ticker>";

typedef std::function<bool(TickerControl&, std::string const&)> entry_point;

const std::vector<entry_point>& entry_points() {
    static const std::vector<entry_point> entries = {
        [](TickerControl& t, std::string const& d) { return t.AddGroupAfterGroup("", d); },
        [](TickerControl& t, std::string const& d) { return t.AddGroupAfterGroup("base", d); },
        [](TickerControl& t, std::string const& d) { return t.AddGroupAfterCurrent(d); },
        [](TickerControl& t, std::string const& d) { return t.AddGroupBeforeCurrent(d); },
        [](TickerControl& t, std::string const& d) { return t.AddIndependentGroup(d); },
        [](TickerControl& t, std::string const& d) { return t.AddGroupSuperseedCurrent(d); },
        [](TickerControl& t, std::string const& d) { return t.AddGroupToRunOncePriorityQueue(d); },
        [](TickerControl& t, std::string const& d) { return t.PutElement("base", d); },
        [](TickerControl& t, std::string const& d) { return t.UpdateElement("base", d); },
    };
    return entries;
}

}  // namespace

std::string fuzz_target::run(std::uint8_t const* data, std::size_t size) {
    ticker_run_setup setup;
    const std::string document(reinterpret_cast<const char*>(data), size);

    // The document as the readers see it.
    TickerElement element;
    if (element.parse_element_xml(document)) {
        const std::string fault = check_element_document(element);
        if (!fault.empty()) return "element document: " + fault;
    }
    group_document group;
    if (group.read(document, boost::make_shared<discarding_logger>())) {
        for (group_document::entry const& entry : group.elements) {
            const std::string fault = check_element_document(entry.element);
            if (!fault.empty()) return "group document: " + fault;
        }
    }

    // The document as the ticker takes it.
    for (entry_point const& enter : entry_points()) {
        ticker_under_test shown("fuzz");
        TickerControl& ticker = *shown.ticker;
        if (!ticker.AddGroupAfterGroup("", shown_group)) return "the shown group was refused";
        std::string fault = pull_elements(ticker, setup.clock, 1);
        enter(ticker, document);
        if (fault.empty()) fault = pull_elements(ticker, setup.clock, 5);
        if (!fault.empty()) return fault;
        ticker.GetGroupsWithContent();
        for (std::string const& name : ticker.ListGroups()) {
            boost::shared_ptr<ticker_group_base> found;
            if (ticker.GetGroup(name, found)) found->GetElementsXml();
        }
    }
    return std::string();
}
