// Makes the test program's requests for a socket's receive buffer size fail, as a system that
// refuses the size does, so that a reader's handling of the refusal can be seen. Switched from
// the test's thread while no socket is being made.
#pragma once

namespace feed_test {

// While on, setting SO_RCVBUF on any socket of the process fails with ENOBUFS; other options
// are set as usual.
void refuse_receive_buffer(bool on);

}  // namespace feed_test
