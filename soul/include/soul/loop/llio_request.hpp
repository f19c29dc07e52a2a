// soul::llio_request: a reusable overlapped read or write on a file or socket bound to the
// loop's completion port (key 1). It keeps its own state and reports each completion through a
// plain callback and virtual hooks. Loop's thread only.
#pragma once

#include "pal/windows.h"
#include "soul/loop/ll_request.hpp"

namespace soul {

class asyncore;

class llio_request : public ll_request {
public:
    enum { state_idle = 0, state_in_progress = 1, state_cancelling = 2 };

    // The handle, unless it is 0 or INVALID_HANDLE_VALUE, is bound to the loop's completion
    // port with key 1 and the request's event is the port's event.
    llio_request(asyncore& core, HANDLE handle, void (*callback)(void*), void* context);
    // Cancels a transfer in progress and steps the loop until it has completed. Exceptions
    // thrown meanwhile (by other tasks or callbacks) are logged at level 20, not passed on.
    ~llio_request();

    // Replaces the handle; a valid one is bound as in the constructor.
    void file(HANDLE handle);
    // The function called, with the context, on every completion that is not cancelled (none
    // when null).
    void set_callback(void (*callback)(void*), void* context) {
        callback_ = callback;
        context_ = context;
    }

    int state() const { return state_; }  // state_idle, state_in_progress or state_cancelling
    bool idle() const { return state_ == state_idle; }
    HANDLE handle() const { return handle_; }  // the file or socket
    DWORD bytes() const { return bytes_; }     // byte count of the last completion
    DWORD error() const { return error_; }     // Windows error of the last completion, 0 for success

    // Overlapped ReadFile into the buffer; the request must be idle.
    void read(char* buffer, int size);
    // Overlapped WriteFile of the data.
    void write(const char* data, int size);
    // Takes the result of an overlapped call made on this request: in progress when it
    // completed at once or is pending; on_error for a lost connection or a lack of system
    // resources; throws "Async I/O failed" in the Windows error form for any other error.
    void update_state(int result, const char* operation);

    // Delivery of one completion (called by the completion port).
    void completed(unsigned long bytes, int ok) override;

    // In progress: marks the request cancelling and cancels its handle's I/O. When that fails,
    // logs and throws std::runtime_error with the "Couldn't cancel I/O" text.
    void cancel();
    // Until the request is idle: delivers queued completions, or else steps the loop with the
    // given limit; throws interrupted_exception when such a step times out.
    void finish(unsigned long milliseconds);
    // cancel(), then finish(INFINITE).
    void force_idle();

protected:
    // Hooks of completed(); the defaults do nothing, except that on_zero_transferred calls
    // on_end_of_data.
    virtual void on_transferred(unsigned long bytes);
    virtual void on_zero_transferred();
    virtual void on_error(unsigned long error);
    virtual void on_end_of_data();
    virtual void on_idle();

private:
    friend class delivery_guard;

    int state_;
    asyncore* core_;  // the loop the request belongs to
    void (*callback_)(void*);
    void* context_;
    HANDLE handle_;
    DWORD bytes_;
    DWORD error_;
    // While a completion is being delivered: the delivery's flag, which the destructor sets so
    // that the delivery stops touching the request. Null otherwise.
    bool* guard_;
};

}  // namespace soul
