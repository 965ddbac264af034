// POSIX: the fatal-signal handler, and the clean-up it does before the
// process ends.
#include "platform/platform.h"
#include "platform/internal-posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace quv::platform {

// What the fatal-signal handler must undo. Each flag is set only after the
// data it guards is complete, and cleared before that data goes.

// The terminal's mode while a key is awaited in single-key mode.
struct termios saved_mode;
volatile std::sig_atomic_t mode_changed = 0;

namespace {

// The unfinished output's hidden name, to remove. An unnamed new file needs
// nothing: the system drops it with the process.
volatile std::sig_atomic_t cleanup_kind = NO_CLEANUP;
int cleanup_dir = -1;
char cleanup_name[1024];

// Only async-signal-safe calls from here.
extern "C" void undo_and_reraise(int sig)
{
    int saved_errno = errno;
    if (mode_changed != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    if (cleanup_kind == REMOVE_NEW_FILE)
        ::unlinkat(cleanup_dir, cleanup_name, 0);
    cleanup_kind = NO_CLEANUP;
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    ::sigaction(sig, &by_default, nullptr);
    // Still blocked here: delivered, with its default action, on return. A
    // fault re-raises itself when the instruction runs again.
    (void)::raise(sig);
    errno = saved_errno;
}

// Every signal whose default action ends the process and that can be caught.
// SIGINT is among them: typed at the question it is a key (the terminal does
// not make it a signal then), but another process may still send it.
const int fatal_signals[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGTERM,
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGPIPE,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
    SIGABRT,
    SIGSEGV,
    SIGBUS,
    SIGFPE,
    SIGILL,
    SIGTRAP,
    SIGSYS,
};

// A stack overflow leaves no stack for the handler: it runs on this one.
alignas(16) unsigned char signal_stack[64 * 1024];

}  // namespace

void arm_cleanup(CleanupKind kind, int dir, const std::string& name)
{
    if (name.size() >= sizeof cleanup_name)
        return;
    std::memcpy(cleanup_name, name.c_str(), name.size() + 1);
    cleanup_dir = dir;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    cleanup_kind = kind;
}

void disarm_cleanup()
{
    cleanup_kind = NO_CLEANUP;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

SignalsHeld::SignalsHeld()
{
    sigset_t fatal{};
    sigemptyset(&fatal);
    for (int sig : fatal_signals)
        sigaddset(&fatal, sig);
    ::sigprocmask(SIG_BLOCK, &fatal, &previous);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }

void init_signals()
{
    // A file size limit then shows as a failed write (EFBIG): status 8.
    (void)std::signal(SIGXFSZ, SIG_IGN);

    stack_t alternate{};
    alternate.ss_sp = signal_stack;
    alternate.ss_size = sizeof signal_stack;
    (void)::sigaltstack(&alternate, nullptr);

    struct sigaction undo {};
    undo.sa_handler = undo_and_reraise;
    undo.sa_flags = SA_ONSTACK;
    // No second signal may cut the clean-up short.
    sigfillset(&undo.sa_mask);
    // Each handler is set in the call that reads the one before it. nohup and
    // background jobs start a program with some of these ignored: those are
    // put back, and held meanwhile, so that one arriving in between is
    // dropped as ignored (setting SIG_IGN discards it).
    SignalsHeld held;
    for (int sig : fatal_signals) {
        struct sigaction before {};
        if (::sigaction(sig, &undo, &before) == 0 && before.sa_handler == SIG_IGN)
            ::sigaction(sig, &before, nullptr);
    }
}

}  // namespace quv::platform
