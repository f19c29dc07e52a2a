// soul::disposable_interface: something that can be given up early, such as a transfer in flight
// (its I/O is cancelled) or a listening port. Used on the loop's thread.
#pragma once

namespace soul {

class disposable_interface {
public:
    virtual void dispose() = 0;
    virtual ~disposable_interface() = default;
};

}  // namespace soul
