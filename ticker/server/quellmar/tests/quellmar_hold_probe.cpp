// A library the stop tests preload into the quellmar program. Its constructor runs before the
// program's main and the program's own static objects, and writes into the file that
// $QUELLMAR_HOLD_PROBE names whether SIGINT and SIGTERM were then held (blocked): "held" or
// "not held". The file appears whole (written beside it, then renamed), so a test that finds it
// knows the program's own code runs. Runs once, on the program's main thread.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void note_the_hold() {
    const char* path = getenv("QUELLMAR_HOLD_PROBE");
    if (path == nullptr) return;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    const bool held = sigismember(&blocked, SIGINT) == 1 && sigismember(&blocked, SIGTERM) == 1;
    const char* text = held ? "held\n" : "not held\n";
    char written[4096];
    if (snprintf(written, sizeof written, "%s.part", path) >= static_cast<int>(sizeof written)) return;
    const int file = open(written, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return;
    const bool whole = write(file, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
    close(file);
    if (whole) rename(written, path);
}

}  // namespace
