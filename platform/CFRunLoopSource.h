// A notification port's run-loop source: a socket notifier on the port's udev monitor, living on
// the thread whose event loop serves the port.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class CFRunLoopSource : public QObject
{
    Q_OBJECT

public:
    explicit CFRunLoopSource(int descriptor)
        : mDescriptor(descriptor)
    {}

    // Starts watching the descriptor on the calling thread's event loop.
    void Attach();
    void Detach();

signals:
    void Signalled();

private:
    int mDescriptor;
    std::unique_ptr<QSocketNotifier> mNotifier;
};
