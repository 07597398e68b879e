// Collects what is written to standard error (file descriptor 2) while it is alive, for tests of
// functions that report on standard error. Output of the C library and of direct writes to fd 2
// are both caught; the original descriptor is restored on destruction.
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool isActive() const { return mSavedStderr >= 0; }

    // Everything written since construction or the previous take; later output is still caught.
    QByteArray take();

private:
    QTemporaryFile mFile;
    int mSavedStderr = -1;
    qint64 mReadPosition = 0;
};
