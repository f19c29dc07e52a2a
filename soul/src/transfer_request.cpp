#include "soul/transfer_request.hpp"

#include "soul/asyncore.hpp"
#include "soul/completion_port.hpp"
#include "soul/transfer_target.hpp"

namespace soul {

namespace {

// Key of the packets of transfer requests on the loop's completion port.
const ULONG_PTR transfer_request_key = 2;

}  // namespace

transfer_request::transfer_request(boost::shared_ptr<asyncore> core, HANDLE handle,
                                   boost::shared_ptr<transfer_target> target)
    : OVERLAPPED(), target(std::move(target)), handle(handle), error(0) {
    // The loop's port is always a soul::completion_port.
    completion_port& port = static_cast<completion_port&>(core->get_completion_port());
    hEvent = port.get_event();
    bind_to_completion_port(handle, port.get_port(), transfer_request_key);
}

transfer_request::~transfer_request() = default;

}  // namespace soul
