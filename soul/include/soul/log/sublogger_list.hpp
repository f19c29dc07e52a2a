// soul::sublogger_list: the live sub-loggers of one line_logger. Each sub-logger keeps its place
// in the list and takes itself out when it ends, so adding and removing one costs the same
// however many there are. Shared by the logger and its sub-loggers; any thread (own lock).
#pragma once

#include <cstddef>
#include <list>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

namespace soul {

class line_logger;

class sublogger_list {
public:
    typedef std::list<boost::weak_ptr<line_logger>>::iterator place;

    // Appends the sub-logger; the returned place takes it out again.
    place add(boost::weak_ptr<line_logger> const& sublogger);
    // Takes out the entry added at `entry`; each place is removed once.
    void remove(place entry);
    // The sub-loggers still alive, in the order they were added. The list's lock is let go
    // before the caller uses them, so one that ends meanwhile can take itself out.
    std::vector<boost::shared_ptr<line_logger>> live() const;
    // Entries held, the ending ones included.
    std::size_t size() const;

private:
    mutable boost::mutex mutex_;
    std::list<boost::weak_ptr<line_logger>> entries_;
};

}  // namespace soul
