// A real ticker for the fuzz targets, made as the ticker registry makes one: a TickerControl
// with its data-hub manager (over a hub client that only records the subscriptions) and its
// callbacks set; and the pulls of its supplier. Single-threaded.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "controllable_clock.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/run_once_numbering.hpp"
#include "engine/ticker_control.hpp"
#include "fake_karvex_client.hpp"
#include "fuzz_target.hpp"

namespace fuzz_target {

// What a run with tickers sets first, so that an input means the same every time: the standard
// error stream discarded, the groups' clock under the run's control and the run-once numbering
// from 0.
struct ticker_run_setup {
    ticker_run_setup() {
        discard_standard_error();
        restart_run_once_numbering();
    }
    controllable_clock clock;
};

struct ticker_under_test {
    explicit ticker_under_test(std::string const& name)
        : client(boost::make_shared<fake_karvex_client>()),
          manager(boost::make_shared<KarvexTickerManager>(client, boost::make_shared<discarding_logger>())),
          ticker(boost::make_shared<TickerControl>(name, manager, boost::make_shared<discarding_logger>(), false,
                                                   ticker_notices([](std::string const&) {}, [](std::string const&) {},
                                                                  [](std::string const&, std::string const&) {},
                                                                  [](std::string const&, std::string const&) {}))) {}

    boost::shared_ptr<fake_karvex_client> client;
    boost::shared_ptr<KarvexTickerManager> manager;
    boost::shared_ptr<TickerControl> ticker;
};

// The element's document reads back with its key and values, and writing the element read back
// gives a document that no longer changes (the first writing may turn bytes into characters).
// Returns what went wrong, or an empty text.
inline std::string check_element_document(TickerElement const& element) {
    const std::string first = element.ToXml();
    TickerElement once;
    if (!once.parse_element_xml(first)) return "an element document does not read: " + first;
    if (once.GetIndex() != element.GetIndex() || once.values.size() != element.values.size())
        return "an element document reads back with another key or other values: " + first;
    const std::string second = once.ToXml();
    TickerElement twice;
    if (!twice.parse_element_xml(second)) return "an element document written twice does not read: " + second;
    if (twice.ToXml() != second) return "an element document changes at every reading: " + second;
    return std::string();
}

// What the supplier asks of the ticker at each of `count` slots, one second apart: the section
// titles when the current group has a section, the next element, and the notice when the stream
// ran dry. Every element handed out must pass check_element_document. Returns what went wrong
// with the first element that did not, or an empty text.
inline std::string pull_elements(TickerControl& ticker, controllable_clock& clock, int count) {
    for (int slot = 0; slot < count; ++slot) {
        clock.advance(1);
        if (ticker.CurrentGroupHasSection()) ticker.GetSectionTitles();
        TickerElement element;
        if (!ticker.GetNextElement(element)) {
            ticker.NotifyEmpty();
            continue;
        }
        const std::string fault = check_element_document(element);
        if (!fault.empty()) return "delivered element: " + fault;
    }
    return std::string();
}

}  // namespace fuzz_target
