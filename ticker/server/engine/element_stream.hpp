// element_stream: the side of a ticker that its supplier pulls from: the next element to show,
// the notice that the stream ran dry, and the section titles. It keeps the supplier it feeds.
// Never deleted through this interface. Loop thread only.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/supplier_base.hpp"
#include "engine/ticker_element.hpp"

class element_stream {
public:
    // Fills the element with the next one to show; false when there is none (paused, empty).
    virtual bool GetNextElement(TickerElement& element) = 0;
    // The stream has run dry after an element: unless paused, raises "at_end" then "empty".
    virtual void NotifyEmpty() = 0;
    // 16 section titles starting just before the current group; none when no group has a title.
    virtual std::list<std::string> GetSectionTitles() = 0;
    // There is a current group and its section title is not empty.
    virtual bool CurrentGroupHasSection() = 0;

    // Stores the consumer of the stream, which Flush, ClearAll and SetNextGroup call back.
    void SetSupplier(boost::shared_ptr<supplier_base> const& supplier) { supplier_ = supplier; }

protected:
    element_stream() = default;
    ~element_stream() = default;

    boost::shared_ptr<supplier_base> supplier_;
};
