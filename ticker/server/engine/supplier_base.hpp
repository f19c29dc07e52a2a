// supplier_base: a ticker's element consumer as the ticker sees it: it pulls elements from the
// ticker's element_stream and hands them to the renderer. Held by the ticker through
// boost::shared_ptr; never deleted through this interface. Loop thread only.
#pragma once

#include <boost/weak_ptr.hpp>

class element_stream;

class supplier_base {
public:
    // Gives the supplier the ticker to pull from (held weakly: the ticker owns its supplier).
    virtual void publish(boost::weak_ptr<element_stream> stream) = 0;
    // Empties the element slot the renderer holds and forgets the kept section titles.
    virtual void flush() = 0;
    // Rereads the section titles from the ticker and writes them.
    virtual void refresh_current_section_titles() = 0;

protected:
    ~supplier_base() = default;
};
