// The indexes that spare a ticker from walking its group lists: the groups of a list by name, and
// the independent groups by the second from which each can be due. The ticker keeps each in step
// with its list: every insert into the list and every erase from it goes through the index too.
// Loop thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "engine/ticker_group.hpp"

typedef std::list<boost::shared_ptr<TickerGroup>> group_list;

// The groups of one list by name. Besides the one active group of a name, groups of that name
// marked for deletion may stand in the list until their pass ends. A group keeps its name while it
// is in the list.
class group_name_index {
public:
    void add(group_list::iterator position);
    void remove(group_list::iterator position);
    void clear() { entries_.clear(); }
    // The group of that name that is not marked for deletion, or `none`.
    group_list::iterator find(std::string const& name, group_list::iterator none) const;
    // The position of this very group, or `none`.
    group_list::iterator position_of(TickerGroup const& group, group_list::iterator none) const;

private:
    std::unordered_multimap<std::string, group_list::iterator> entries_;
};

// The independent groups by the second from which each can be due (TickerGroup::next_due_second),
// so that a pull asks only the groups whose second has come, in list order. A group whose second
// has come is ready until it is asked; asking it whether it is due may move its last run, after
// which it is filed again. A group without elements cannot be due: it is parked, outside both,
// until its first element arrives (unpark).
class due_schedule {
public:
    // An order key before every group's.
    static constexpr std::int64_t before_all = std::numeric_limits<std::int64_t>::min();

    // Files a group that has just been put at the front of the list.
    void add_front(group_list::iterator position);
    void remove(TickerGroup const& group);
    void clear();
    // Files the group again under its second as it is now, or parks it while it has no elements.
    void refile(group_list::iterator position);
    // A parked group has taken an element: it is filed under its second.
    void unpark(TickerGroup const& group);
    // The groups whose second has come by `now` become ready.
    void release(std::int64_t now);
    // The first ready group behind the one with the order key `order` in list order, whose key
    // `order` then becomes; `none` when there is none.
    group_list::iterator next_ready(std::int64_t& order, group_list::iterator none) const;

private:
    enum class state { waiting, ready, parked };
    struct slot {
        std::int64_t order;
        std::int64_t second;
        state where;
    };
    void file(group_list::iterator position, std::int64_t order);

    // Order keys go down as groups are put at the front, so a smaller key stands nearer the front.
    std::int64_t front_order_ = 0;
    std::unordered_map<TickerGroup const*, slot> slots_;
    std::map<std::pair<std::int64_t, std::int64_t>, group_list::iterator> waiting_;  // by (second, order)
    std::map<std::int64_t, group_list::iterator> ready_;                             // by order
    std::unordered_map<TickerGroup const*, group_list::iterator> parked_;
};
