/*
 * Sets the process's signal dispositions: SIGPIPE is ignored, and SIGINT and SIGTERM arrive
 * through a nonblocking signalfd.
 */
#include "platform/Signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

void IgnoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

StopSignals::StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking comes before signalfd, so the signals stay pending for the descriptor instead of
    // taking their default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (m_fd >= 0)
        close(m_fd);
}

bool StopSignals::Take() {
    bool taken = false;
    signalfd_siginfo info;
    // The descriptor is nonblocking, so the loop drains every queued signal and stops once a read
    // returns nothing.
    while (m_fd >= 0 && read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        taken = true;
    return taken;
}

}  // namespace platform
