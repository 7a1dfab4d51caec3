#pragma once

// Ctrl-C (SIGINT), SIGTERM and SIGHUP end a long-running command in order
// instead of killing the process: the handler only notes the signal and
// writes a byte to a pipe that the event loop watches, so the command stops
// its work, closes the scene and says so, whether the signal comes while it
// starts up or while it waits.
class pxhostStopSignals {
public:
    // Installs the handlers; false (with a message) when the pipe or a handler
    // cannot be set up, in which case the signals keep their default action.
    static bool install();
    // Puts the previous handlers back and closes the pipe.
    static void restore();

    // The first signal received since install(), 0 for none.
    static int received();
    // The name of a signal number ("SIGTERM").
    static const char* name(int signal);
    // The pipe's read end, readable once a signal came; -1 when not installed.
    static int notifyFd();
    // Empties the pipe.
    static void drain();
};
