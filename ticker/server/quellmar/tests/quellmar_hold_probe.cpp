// A library the stop tests preload into the quellmar program. Its constructor runs before the
// program's main and the program's own static objects, and writes into the file that
// $QUELLMAR_HOLD_PROBE names whether SIGINT, SIGTERM and SIGHUP were then held (blocked): "held"
// or "not held". The file appears whole (written beside it, then renamed), so a test that finds
// it knows the program's own code runs. With $QUELLMAR_HOLD_PROBE_PAUSE_MS it then waits that
// many milliseconds, so a test can stop the program at a moment known to come before its main.
// Runs once, on the program's main thread.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void note_the_hold() {
    const char* path = getenv("QUELLMAR_HOLD_PROBE");
    if (path == nullptr) return;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    const bool held =
        sigismember(&blocked, SIGINT) == 1 && sigismember(&blocked, SIGTERM) == 1 && sigismember(&blocked, SIGHUP) == 1;
    const char* text = held ? "held\n" : "not held\n";
    char written[4096];
    if (snprintf(written, sizeof written, "%s.part", path) >= static_cast<int>(sizeof written)) return;
    const int file = open(written, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return;
    const bool whole = write(file, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
    close(file);
    if (whole) rename(written, path);
    const char* pause = getenv("QUELLMAR_HOLD_PROBE_PAUSE_MS");
    const long pause_ms = pause != nullptr ? atol(pause) : 0;
    if (pause_ms <= 0) return;
    struct timespec left = {pause_ms / 1000, pause_ms % 1000 * 1000000};
    // A stop signal is held here, so the sleep is not cut short by it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace
