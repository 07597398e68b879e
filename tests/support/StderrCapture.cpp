/*
 * Redirects descriptor 2 to an anonymous temporary file and restores the saved descriptor on
 * destruction; text() reads the file back.
 */
#include "StderrCapture.h"

#include <iostream>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    // Flushing first keeps output buffered before the capture from landing in the file.
    std::cerr.flush();
    fflush(stderr);
    mFile = tmpfile();
    if (mFile == nullptr)
        return;
    mSavedFd = dup(STDERR_FILENO);
    dup2(fileno(mFile), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::cerr.flush();
    fflush(stderr);
    // When tmpfile failed nothing was redirected, so nothing is restored.
    if (mSavedFd >= 0) {
        dup2(mSavedFd, STDERR_FILENO);
        close(mSavedFd);
    }
    if (mFile != nullptr)
        fclose(mFile);
}

QByteArray StderrCapture::text() const
{
    std::cerr.flush();
    fflush(stderr);
    if (mFile == nullptr)
        return {};
    // pread leaves the offset that standard error shares with the file alone.
    QByteArray out;
    char chunk[4096];
    off_t offset = 0;
    ssize_t got;
    while ((got = pread(fileno(mFile), chunk, sizeof chunk, offset)) > 0) {
        out.append(chunk, int(got));
        offset += got;
    }
    return out;
}
