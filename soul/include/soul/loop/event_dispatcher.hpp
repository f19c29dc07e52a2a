// soul::event_dispatcher: the waiting half of the event loop. One process() call waits on every
// registered waitable object and on the thread's message queue, then serves one of them. Used on
// the loop's thread only; quit_signalled() may be read from any thread.
#pragma once

#include <atomic>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/log/logger_base.hpp"

namespace soul {

class waitable_object;

class event_dispatcher {
public:
    explicit event_dispatcher(const boost::shared_ptr<logger_base>& logger);
    // A copy refers to the same objects as the original.
    event_dispatcher(const event_dispatcher& other);
    event_dispatcher& operator=(const event_dispatcher& other);

    // One wait and one dispatch: the lowest signalled object's on_signalled(), or the draining
    // of the message queue. False only when the wait timed out. Throws std::runtime_error in the
    // Windows error form when the wait fails (also with more than 63 objects registered).
    bool process(unsigned long milliseconds);

    void register_waitable_event_object(waitable_object* object);
    // Removes the first entry of the object; later objects move down by one.
    void unregister_waitable_event_object(waitable_object* object);
    // Called from an object's on_signalled() when it stopped with work left and its handle set
    // again (a manual-reset event, which a wait does not take): the next process() waits on the
    // other objects first and the object last, and serves it again only when none of the others
    // and no queued message is ready. So a busy object does not keep a later one waiting for
    // more than one of its turns, and the look costs no wait of its own.
    void yield_after(waitable_object* object);
    // Does nothing.
    void cancel_all();
    // True once a WM_QUIT has been taken from the queue; never cleared.
    bool quit_signalled() const;

protected:
    // Takes every queued message and passes each, WM_QUIT included, to process_message().
    virtual void dispatch_queued_messages();
    // TranslateMessage, then DispatchMessageW.
    virtual void process_message(tagMSG& message);

private:
    // Makes reordered_handles_ and reordered_objects_ the registered ones with the busy object
    // moved last. False when the object is no longer registered.
    bool place_last(waitable_object* busy);

    std::vector<HANDLE> handles_;
    std::vector<waitable_object*> objects_;  // parallel to handles; not owned
    waitable_object* yielded_;               // the object that yielded its turn, or null
    // The step after a yield waits on these: the registered ones, reordered_for_ moved last
    // (null when they are out of date).
    std::vector<HANDLE> reordered_handles_;
    std::vector<waitable_object*> reordered_objects_;
    waitable_object* reordered_for_;
    std::atomic<bool> quit_;
    boost::shared_ptr<logger_base> logger_;
};

}  // namespace soul
