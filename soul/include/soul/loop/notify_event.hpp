// soul::notify_event: an unnamed manual-reset event whose only purpose is to end the loop's
// wait. Any thread may set it (SetEvent on get_handle()); the loop's thread owns the object and
// resets the event when it is served.
#pragma once

#include "soul/loop/waitable_object.hpp"

namespace soul {

class notify_event : public waitable_object {
public:
    // Creates the event, not signalled, and registers it. Throws std::runtime_error in the
    // Windows error form when the event cannot be created.
    explicit notify_event(event_dispatcher& dispatcher);
    // Closes the event.
    ~notify_event();

    // Resets the event. Throws std::runtime_error in the Windows error form when that fails.
    void on_signalled() override;
};

}  // namespace soul
