/*
 * Turns stop signals into something an event loop can wait for: the handler notes the signal and
 * writes a byte to a pipe, whose read end becomes readable. The state is global because a signal
 * handler gets no object. install() comes first, and restore() puts the earlier handlers back.
 */
#include "pxhostStopSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int signalCount = int(sizeof(stopSignals) / sizeof(stopSignals[0]));

int pipeFds[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;
struct sigaction previous[signalCount];
bool installed[signalCount] = {};

void onStopSignal(int signal) {
    // The first signal stays: SIGTERM after SIGINT still reads as SIGINT, though it writes a byte
    // too.
    if (firstSignal == 0)
        firstSignal = signal;
    const int saved = errno; // the interrupted code may look at errno
    const char byte = 1;
    // The pipe does not block, so a full one cannot hang the handler; bytes already waiting there
    // do the waking.
    ssize_t ignored = ::write(pipeFds[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

} // namespace

bool pxhostStopSignals::install() {
    // A second call changes nothing; otherwise previous would be overwritten with this file's own
    // handler.
    if (pipeFds[0] >= 0)
        return true;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "pxhost: Ctrl-C and SIGTERM will end the program abruptly (%s)\n",
                     std::strerror(errno));
        pipeFds[0] = pipeFds[1] = -1;
        return false;
    }
    firstSignal = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (int i = 0; i < signalCount; ++i) {
        installed[i] = ::sigaction(stopSignals[i], &action, &previous[i]) == 0;
        all = all && installed[i];
    }
    if (!all)
        std::fprintf(stderr, "pxhost: not every stop signal could be caught (%s)\n", std::strerror(errno));
    return all;
}

void pxhostStopSignals::restore() {
    // Handlers go back before the pipe closes, so that none is left writing to a closed
    // descriptor.
    for (int i = 0; i < signalCount; ++i) {
        if (installed[i])
            ::sigaction(stopSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    for (int& fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int pxhostStopSignals::received() {
    return int(firstSignal);
}

const char* pxhostStopSignals::name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

int pxhostStopSignals::notifyFd() {
    return pipeFds[0];
}

void pxhostStopSignals::drain() {
    char byte;
    // Ends when the pipe is empty, as reading does not block; the noted signal stays.
    while (pipeFds[0] >= 0 && ::read(pipeFds[0], &byte, 1) > 0) {
    }
}
