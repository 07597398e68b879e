// The polling waits of the worker threads: an elapsed-time clock, events processed on every pass,
// and the thread's stop flag tested on every pass.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace orv {

// Waits `milliseconds`; false when `abort` was set meanwhile.
inline bool WaitUnlessAborted(int milliseconds, const std::atomic<bool>& abort)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        if (abort) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return !abort;
}

} // namespace orv
