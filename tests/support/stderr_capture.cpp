/*
 * Points fd 2 at a temporary file while alive, then restores it; take() reads back only what is
 * new.
 */
#include "stderr_capture.h"

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    // Flushing first keeps earlier buffered output out of the capture.
    std::fflush(stderr);
    if (!mFile.open())
        return;
    mSavedStderr = ::dup(STDERR_FILENO);
    if (mSavedStderr >= 0)
        ::dup2(mFile.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    if (mSavedStderr >= 0) {
        ::dup2(mSavedStderr, STDERR_FILENO);
        ::close(mSavedStderr);
    }
}

QByteArray StderrCapture::take()
{
    std::fflush(stderr);
    QByteArray captured;
    char buffer[4096];
    for (;;) {
        // pread leaves the offset that fd 2 writes at untouched.
        const ssize_t n = ::pread(mFile.handle(), buffer, sizeof buffer, mReadPosition);
        if (n <= 0)
            break;
        captured.append(buffer, n);
        mReadPosition += n;
    }
    return captured;
}
