// soul::connector_base: the handle of a client connection that a connector opens and keeps
// open: connect starts (or restarts) it, disconnect ends it for good, and disposing of the
// handle disconnects. Used on the loop's thread.
#pragma once

#include "soul/loop/disposable_interface.hpp"

namespace soul {

class connector_base : public disposable_interface {
public:
    void dispose() override { disconnect(); }
    ~connector_base() override = default;

    // Starts a connection attempt; false when it could not be started.
    virtual bool connect() = 0;
    // Ends the connection and any further attempts.
    virtual void disconnect() = 0;
};

}  // namespace soul
