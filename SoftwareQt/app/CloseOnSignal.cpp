/*
 * Turns SIGTERM, SIGINT and SIGHUP into a close request for the main window through a self-pipe.
 * The self-pipe is a Unix socket pair made once per process. The signal handler writes one byte
 * per signal to one end, and a QSocketNotifier on the window's thread drains the other end.
 * SetUpPipe returns at once once the pair exists, so HoldTerminationSignals may run early and
 * CloseOnTerminationSignals later without making a second pair.
 */
#include "CloseOnSignal.h"

#include "MainWindow.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Holds -1 until the socket pair exists; index 0 is read by the notifier and index 1 is written by
// the handler.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int signal)
{
    // write may change errno, so the handler restores it for the code the signal interrupted.
    const int saved = errno;
    const char byte = char(signal);
    // A full pipe already holds a close request.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

bool SetUpPipe()
{
    if (gSignalPipe[0] >= 0) {
        return true;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        return false;
    }
    // Both ends are non-blocking: the handler's write never stalls on a full pair, and the drain
    // loop's read returns once the pair is empty.
    for (const int fd : gSignalPipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts resume rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool HoldTerminationSignals()
{
    return SetUpPipe();
}

bool CloseOnTerminationSignals(MainWindow& window)
{
    if (!SetUpPipe()) {
        qWarning() << "Termination signals will end the program at once: their handler could not be set up";
        return false;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[64];
        bool received = false;
        // Reads until the pair is empty, so several signals that arrive together lead to a single
        // RequestClose.
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
            received = true;
        }
        if (received) {
            window.RequestClose();
        }
    });
    // A signal that came while the window was being built is already in the pipe: the notifier
    // reports it once the event loop runs.
    return true;
}
