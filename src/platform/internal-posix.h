// What the POSIX files of the OS layer share among themselves, and nothing
// above the layer may use: the state the fatal-signal handler undoes.
#pragma once

#include <csignal>
#include <string>

#include <signal.h>
#include <termios.h>

namespace quv::platform {

// The terminal's mode to put back while the question has changed it, and
// whether it has (set only after saved_mode is complete). The fatal-signal
// handler reads both: plain globals, nothing else.
extern struct termios saved_mode;
extern volatile std::sig_atomic_t mode_changed;

// What a fatal signal removes of an unfinished output.
enum CleanupKind : int { NO_CLEANUP, REMOVE_NEW_FILE };

// From now on a fatal signal removes name in dir first (a name too long to
// keep is not armed); disarm_cleanup ends that.
void arm_cleanup(CleanupKind kind, int dir, const std::string& name);
void disarm_cleanup();

// Holds back the fatal signals while it lives; they arrive when it goes.
struct SignalsHeld {
    sigset_t previous{};
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace quv::platform
