#include "soul/loop/transfer_request.hpp"

#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port.hpp"
#include "soul/loop/transfer_target.hpp"

namespace soul {

transfer_request::transfer_request(boost::shared_ptr<asyncore> const& core, HANDLE handle,
                                   boost::shared_ptr<transfer_target> target)
    : transfer_request(core, handle, std::move(target), already_bound) {
    bind_for_transfers(handle, static_cast<completion_port&>(core->get_completion_port()).get_port());
}

transfer_request::transfer_request(boost::shared_ptr<asyncore> const& core, HANDLE handle,
                                   boost::shared_ptr<transfer_target> target, already_bound_t)
    : OVERLAPPED(), target(std::move(target)), handle(handle), error(0), finished_at_once(false) {
    // The loop's port is always a soul::completion_port.
    hEvent = static_cast<completion_port&>(core->get_completion_port()).get_event();
}

transfer_request::~transfer_request() = default;

}  // namespace soul
