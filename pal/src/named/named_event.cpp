#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "named/object_file.h"
#include "named/object_folder.h"
#include "pal/sync.h"
#include "sync/event_object.h"

namespace {

// Takes the bytes the FIFO holds in one read; false with errno on failure. A set writes only
// when the FIFO is empty, so it holds a byte or a few. Reading again after a read that emptied
// it would swallow a set that another process made after this reset (a reader that saw the
// event reset reads the slot and sets it again at once), so only a full buffer reads on.
bool drain(int descriptor) {
    char bytes[64];
    for (;;) {
        ssize_t got = ::read(descriptor, bytes, sizeof bytes);
        if (got == static_cast<ssize_t>(sizeof bytes)) continue;
        if (got >= 0) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN;
    }
}

class named_event_object : public pal::event_object {
public:
    explicit named_event_object(std::unique_ptr<pal::object_file> file) : file_(std::move(file)) {}

    int wait_descriptor() const override { return file_->descriptor; }

    bool set() override {
        pollfd readable{file_->descriptor, POLLIN, 0};
        if (::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN)) return true;
        const char byte = 1;
        for (;;) {
            if (::write(file_->descriptor, &byte, 1) == 1) return true;
            if (errno == EINTR) continue;
            return errno == EAGAIN;  // a full FIFO is a signalled event
        }
    }

    bool reset() override { return drain(file_->descriptor); }

private:
    std::unique_ptr<pal::object_file> file_;
};

}  // namespace

namespace pal {

HANDLE create_named_event(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                          const std::string& name) {
    if (!manual_reset) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        bool existed = false;
        auto initialise = [initial_state](object_file& file) {
            if (!drain(file.descriptor)) return false;
            const char byte = 1;
            return !initial_state || ::write(file.descriptor, &byte, 1) == 1;
        };
        std::unique_ptr<object_file> file = open_object(object_kind::event, name, attributes, initialise, existed);
        if (!file) return nullptr;
        return object_handle(std::make_shared<named_event_object>(std::move(file)), existed);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace pal
