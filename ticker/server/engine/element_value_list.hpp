// element_value_list: the labelled values of a ticker element in the order they were added, read
// as a std::list<element_value>. Copies share one list until one of them changes it, so handing
// an element out does not copy it value by value, and what a copy shows never changes with the
// original. A value type used on the loop's thread.
#pragma once

#include <cstddef>
#include <list>
#include <memory>

#include "engine/element_value.hpp"

class element_value_list {
public:
    typedef std::list<element_value> list_type;
    typedef element_value value_type;
    typedef list_type::const_iterator const_iterator;

    // The values as a list (an empty one when there are none).
    list_type const& list() const {
        static const list_type none;
        return list_ ? *list_ : none;
    }
    operator list_type const&() const { return list(); }

    // Reading only: a changing walk goes through edit().
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    std::size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    element_value const& front() const { return list().front(); }
    element_value const& back() const { return list().back(); }

    void push_back(element_value value) { edit().push_back(std::move(value)); }
    void clear() { list_.reset(); }
    // The list for a change: made when there is none, copied first when another element shares it.
    list_type& edit() {
        if (!list_)
            list_ = std::make_shared<list_type>();
        else if (list_.use_count() > 1)
            list_ = std::make_shared<list_type>(*list_);
        return *list_;
    }

private:
    std::shared_ptr<list_type> list_;  // none: no values
};
