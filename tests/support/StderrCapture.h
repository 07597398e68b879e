// Captures what the process writes to standard error while the object lives.
#pragma once

#include <QByteArray>

#include <cstdio>

class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    QByteArray text() const;

private:
    FILE* mFile = nullptr;
    int mSavedFd = -1;
};
