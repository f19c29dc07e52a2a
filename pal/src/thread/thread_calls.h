// Calls carried by thread messages: how the layer runs a call on another thread's message loop,
// and the queue descriptor the message waits watch. Any thread may post a call; only the
// queue's own thread dispatches it.
#pragma once

#include <functional>
#include <memory>

#include "pal/types.h"

namespace pal {

// The private message id that carries a call; its wParam names the call inside the queue.
constexpr UINT thread_call_message = 0xC0F1u;

// Posts a message that carries `call` to the thread's queue; DispatchMessageW of that message
// on the queue's thread runs it. FALSE with 1444 when the thread has no queue. A call still
// queued when its thread ends is destroyed without being run.
BOOL post_thread_call(DWORD thread_id, std::function<void()> call);

// The calling thread's queue descriptor (creating the queue when it has none): readable
// while the queue holds a message or a pending WM_QUIT. For the message waits.
int current_thread_queue_descriptor();
// What keeps that descriptor open (the queue itself); null when the thread has no queue.
std::shared_ptr<const void> current_thread_queue_holder();
// Whether that queue holds a message or a pending WM_QUIT now, known without a system call.
bool current_thread_queue_holds_input();

}  // namespace pal
