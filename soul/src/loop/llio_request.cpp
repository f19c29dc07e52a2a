#include "soul/loop/llio_request.hpp"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <stdexcept>

#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port.hpp"
#include "soul/loop/interrupted_exception.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

bool is_valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The loop's port is always a soul::completion_port.
completion_port& port_of(asyncore& core) {
    return static_cast<completion_port&>(core.get_completion_port());
}

}  // namespace

// Marks one delivery of a completion. While it lives, the request's guard points at its flag,
// which the request's destructor sets; it puts the previous guard back when the delivery ends,
// by return or by exception, so no guard ever points into a finished delivery. When the
// request was destroyed, an enclosing delivery of the same request learns it too.
class delivery_guard {
public:
    explicit delivery_guard(llio_request* request) : request_(request), outer_(request->guard_), destroyed(false) {
        request_->guard_ = &destroyed;
    }
    ~delivery_guard() {
        if (destroyed) {
            if (outer_ != nullptr) *outer_ = true;
        } else {
            request_->guard_ = outer_;
        }
    }
    delivery_guard(delivery_guard const&) = delete;
    delivery_guard& operator=(delivery_guard const&) = delete;

private:
    llio_request* request_;
    bool* outer_;

public:
    bool destroyed;
};

llio_request::llio_request(asyncore& core, HANDLE handle, void (*callback)(void*), void* context)
    : state_(state_idle),
      core_(&core),
      callback_(callback),
      context_(context),
      handle_(handle),
      bytes_(0),
      error_(0),
      guard_(nullptr) {
    if (is_valid(handle)) {
        completion_port& port = port_of(core);
        hEvent = port.get_event();
        bind_to_completion_port(handle, port.get_port(), completion_port::llio_request_key);
    }
}

llio_request::~llio_request() {
    try {
        cancel();
    } catch (...) {
        // cancel() has logged the failure; the wait below still ends once the I/O has.
    }
    // Wait for the request to become idle. Exceptions of other tasks and callbacks run by the
    // wait are logged and the wait goes on; a port that cannot be read ends it.
    completion_port& port = port_of(*core_);
    while (state_ != state_idle) {
        completion_packet packet;
        bool dequeued;
        try {
            dequeued = port.dequeue(packet);
        } catch (std::exception const& failure) {
            boost::shared_ptr<logger_base> logger = core_->get_logger();
            SOUL_LOG(logger, soul::level::failure)
                << "llio_request destructor gave up waiting: " << one_line(failure.what()) << "\n";
            break;
        }
        try {
            if (dequeued)
                port.deliver(packet);
            else
                core_->process(INFINITE);
        } catch (std::exception const& failure) {
            boost::shared_ptr<logger_base> logger = core_->get_logger();
            SOUL_LOG(logger, soul::level::failure)
                << "llio_request destructor: exception while waiting: " << one_line(failure.what()) << "\n";
        } catch (...) {
            boost::shared_ptr<logger_base> logger = core_->get_logger();
            SOUL_LOG(logger, soul::level::failure) << "llio_request destructor: unknown exception while waiting\n";
        }
    }
    if (guard_ != nullptr) *guard_ = true;
}

void llio_request::file(HANDLE new_handle) {
    handle_ = new_handle;
    if (is_valid(new_handle)) {
        completion_port& port = port_of(*core_);
        hEvent = port.get_event();
        bind_to_completion_port(new_handle, port.get_port(), completion_port::llio_request_key);
    }
}

void llio_request::read(char* buffer, int size) {
    if (state_ != state_idle) {
        // Reading on a busy request is a programming error: stop here, in the debugger if any.
        std::raise(SIGTRAP);
        std::abort();
    }
    boost::shared_ptr<logger_base> logger = core_->get_logger();
    SOUL_LOG(logger, soul::level::trace) << "Calling ReadFile()\n";
    const BOOL result = ReadFile(handle_, buffer, static_cast<DWORD>(size), nullptr, this);
    update_state(result, "ReadFile");
}

void llio_request::write(const char* data, int size) {
    const BOOL result = WriteFile(handle_, data, static_cast<DWORD>(size), nullptr, this);
    update_state(result, "WriteFile");
}

void llio_request::update_state(int result, const char* operation) {
    const DWORD failure = result ? 0 : GetLastError();
    // So that the loop drains the port, also for a request that completed at once.
    if (hEvent != nullptr) SetEvent(hEvent);
    boost::shared_ptr<logger_base> logger = core_->get_logger();
    if (result) {
        SOUL_LOG(logger, soul::level::trace) << "I/O request completed immediatley\n";
        state_ = state_in_progress;
        return;
    }
    switch (failure) {
    case ERROR_IO_PENDING:
        SOUL_LOG(logger, soul::level::trace) << operation << ": Low level I/O request in progress\n";
        state_ = state_in_progress;
        break;
    case ERROR_MORE_DATA: state_ = state_in_progress; break;
    case ERROR_NETNAME_DELETED:
        SOUL_LOG(logger, soul::level::warning) << operation << ": IDLE due to ERROR_NETNAME_DELETED\n";
        on_error(ERROR_NETNAME_DELETED);
        break;
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
        SOUL_LOG(logger, soul::level::failure)
            << "Async I/O failed due to limited operating system resources."
            << one_line(osutil::win32::win32_error_message(operation, failure)) << "\n";
        on_error(failure);
        break;
    default: osutil::win32::throw_win32_error("Async I/O failed", failure);
    }
}

void llio_request::completed(unsigned long transferred, int ok) {
    bytes_ = static_cast<DWORD>(transferred);
    if (ok) {
        if (static_cast<std::int32_t>(bytes_) < 0) {
            boost::shared_ptr<logger_base> logger = core_->get_logger();
            SOUL_LOG(logger, soul::level::failure)
                << "Abnormal number of transferred bytes: " << static_cast<std::int32_t>(bytes_) << "\n";
        }
        error_ = 0;
    } else {
        error_ = GetLastError();
    }
    if (state_ == state_in_progress) state_ = state_idle;
    delivery_guard delivery(this);
    if (state_ == state_cancelling) {
        state_ = state_idle;
        return;
    }
    if (callback_ != nullptr) callback_(context_);
    if (delivery.destroyed) return;
    if (error_ != 0) {
        on_error(error_);
    } else if (bytes_ != 0) {
        on_transferred(bytes_);
        if (delivery.destroyed) return;
        // A hook that started the next transfer keeps the request busy: no on_idle then.
        if (state_ != state_idle) return;
        on_idle();
    } else {
        on_zero_transferred();
    }
}

void llio_request::cancel() {
    if (state_ != state_in_progress) return;
    state_ = state_cancelling;
    if (!CancelIo(handle_)) {
        const std::string text = osutil::win32::win32_error_message("Couldn't cancel I/O", GetLastError());
        boost::shared_ptr<logger_base> logger = core_->get_logger();
        SOUL_LOG(logger, soul::level::failure) << "llio_request::cancel():" << one_line(text) << "\n";
        throw std::runtime_error(text);
    }
}

void llio_request::finish(unsigned long milliseconds) {
    completion_port& port = port_of(*core_);
    while (state_ != state_idle) {
        if (port.deliver_queued()) continue;
        if (!core_->process(milliseconds)) throw interrupted_exception();
    }
}

void llio_request::force_idle() {
    cancel();
    finish(INFINITE);
}

void llio_request::on_transferred(unsigned long) {}

void llio_request::on_zero_transferred() {
    on_end_of_data();
}

void llio_request::on_error(unsigned long) {}

void llio_request::on_end_of_data() {}

void llio_request::on_idle() {}

}  // namespace soul
