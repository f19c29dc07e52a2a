// quellmar: what users, the service manager and COM activation start. It blocks SIGINT, SIGTERM
// and SIGHUP as its first act, before any library code runs, and then runs the service program
// beside it (its fixed name in this program's own folder) with the same arguments and
// environment. The block is inherited across exec, so a stop that comes while the dynamic loader
// maps the service program's libraries waits until the service's stop route takes it. A signal
// the caller ignores stays ignored: exec keeps ignored actions, and nothing here changes them.
// Built static, with no dynamic loader of its own. One thread.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__)
// The program's entry point: rt_sigprocmask(SIG_BLOCK, {SIGINT, SIGTERM, SIGHUP}) by a bare
// system call, then the C library's own start. Its registers are as the kernel left them but for
// the system call's; the start reads the stack and a zero function pointer in rdx, as at entry.
__asm__(
    ".text\n"
    ".globl launcher_entry\n"
    ".type launcher_entry, @function\n"
    "launcher_entry:\n"
    "    mov $14, %eax\n"                          // rt_sigprocmask
    "    xor %edi, %edi\n"                         // SIG_BLOCK
    "    lea launcher_stop_signals(%rip), %rsi\n"  // the set
    "    xor %edx, %edx\n"                         // no old set wanted
    "    mov $8, %r10d\n"                          // the kernel's set size
    "    syscall\n"
    "    xor %edx, %edx\n"
    "    jmp _start\n"
    ".size launcher_entry, . - launcher_entry\n");

// The kernel's signal set of SIGINT (2), SIGTERM (15) and SIGHUP (1): bit n-1 for signal n.
const unsigned long launcher_stop_signals = (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1)) | (1ul << (SIGHUP - 1));
#endif

// The service program's file name, in this program's folder.
static const char service_program_name[] = QUELLMAR_SERVICE_PROGRAM_NAME;

static void block_stop_signals(void) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop_signals, NULL);
}

static void write_text(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t put = write(STDERR_FILENO, text, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        text += put;
        left -= (size_t)put;
    }
}

// "quellmar: <what> <path>: <the error's text>" on standard error, then the exit code.
static int fail(const char* what, const char* path, int error) {
    write_text("quellmar: ");
    write_text(what);
    write_text(" ");
    write_text(path);
    write_text(": ");
    write_text(strerror(error));
    write_text("\n");
    return 127;
}

int main(int argc, char** argv) {
    (void)argc;
    // Where the entry point did not block them already (other machines), before anything else.
    block_stop_signals();
    char path[PATH_MAX + sizeof service_program_name + 1];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length < 0) return fail("cannot find its own folder in", "/proc/self/exe", errno);
    if (length >= PATH_MAX) return fail("cannot find its own folder in", "/proc/self/exe", ENAMETOOLONG);
    path[length] = '\0';
    char* last_slash = strrchr(path, '/');
    if (last_slash == NULL) return fail("cannot find its own folder in", "/proc/self/exe", ENOENT);
    memcpy(last_slash + 1, service_program_name, sizeof service_program_name);
    execv(path, argv);
    return fail("cannot run the service program", path, errno);
}
