// A stand-in for the service program in the launcher's tests: put beside a copy of the launcher
// under the service program's name, it writes to standard output what it was started with, so a
// test can compare it with what the launcher was given: one line "arg <bytes>" for each argument
// (argv[0] first), one "env <bytes>" for each environment entry, the bytes escaped as \xHH where
// they are not printable ASCII, then "blocked INT TERM HUP" (yes or no for each) and "ignored INT
// TERM HUP" likewise. Ends with 0. One thread.
#include <signal.h>
#include <stdio.h>

extern char** environ;

namespace {

void print_escaped(const char* label, const char* text) {
    fputs(label, stdout);
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0; ++at)
        if (*at >= 0x20 && *at < 0x7F && *at != '\\')
            putchar(*at);
        else
            printf("\\x%02X", *at);
    putchar('\n');
}

const char* yes_no(bool value) {
    return value ? "yes" : "no";
}

bool ignored(int signal_number) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) print_escaped("arg ", argv[i]);
    for (char** entry = environ; *entry != nullptr; ++entry) print_escaped("env ", *entry);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    printf("blocked %s %s %s\n", yes_no(sigismember(&blocked, SIGINT) == 1),
           yes_no(sigismember(&blocked, SIGTERM) == 1), yes_no(sigismember(&blocked, SIGHUP) == 1));
    printf("ignored %s %s %s\n", yes_no(ignored(SIGINT)), yes_no(ignored(SIGTERM)), yes_no(ignored(SIGHUP)));
    return 0;
}
