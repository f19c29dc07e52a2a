// The service's coloured console target: for each record above level 0, the time prefix (with
// its header lines) in bright blue, " [labels] " in grey and the text in the colour of its
// level, then grey again. The console is standard output as it is when the target is made;
// off a console nothing is shown, and whether it is one is asked once, then. Copyable (copies
// share the timer); used on the writing thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/log/colourer.hpp"
#include "soul/log/log_message_stream_base.hpp"
#include "soul/log/timetracker.hpp"

namespace soul {

class timer;

class console_log_target : public log_message_stream_base {
public:
    explicit console_log_target(boost::shared_ptr<timer> const& shared_timer);
    void write_message(log_message& message) override;

    // The console attribute of a level: the level divided by 10, capped at 9, indexes
    // bright yellow on red, bright red, red, bright yellow, bright white, grey, bright
    // magenta, magenta, bright green, green.
    static unsigned int attribute_of(int level);

private:
    void* console_;
    bool on_console_;
    timetracker time_tracker_;
    colour::colourer colourer_;
};

}  // namespace soul
