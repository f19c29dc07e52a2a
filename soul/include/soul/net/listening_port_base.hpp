// soul::listening_port_base: the handle of a listening TCP port that listen_tcp returns;
// disposing of it stops listening. Loop's thread only.
#pragma once

#include "soul/loop/disposable_interface.hpp"
#include "soul/net/ipv4_address.hpp"

namespace soul {

class listening_port_base : public disposable_interface {
public:
    virtual void start_listening() = 0;
    virtual void stop_listening() = 0;
    virtual IPv4Address get_host() = 0;
};

}  // namespace soul
