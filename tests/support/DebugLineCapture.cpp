/*
 * Sends every Qt message to the one live capture through a file-level atomic pointer. Each message
 * is stored with a steady-clock time in milliseconds, in two parallel lists guarded by the
 * capture's mutex. The constructor sets that pointer before installing the handler, and the
 * destructor restores the earlier handler before clearing it.
 */
#include "DebugLineCapture.h"

#include <QMutexLocker>
#include <atomic>
#include <chrono>

namespace {

std::atomic<DebugLineCapture*> sActive{nullptr};

} // namespace

DebugLineCapture::DebugLineCapture()
{
    sActive = this;
    // The earlier handler is kept only so it can be restored; captured messages are not passed on
    // to it.
    mPrevious = qInstallMessageHandler(&DebugLineCapture::handler);
}

DebugLineCapture::~DebugLineCapture()
{
    qInstallMessageHandler(mPrevious);
    sActive = nullptr;
}

QStringList DebugLineCapture::lines() const
{
    QMutexLocker lock(&mMutex);
    return mLines;
}

qint64 DebugLineCapture::MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QList<qint64> DebugLineCapture::timesOfLinesWith(const QStringList& fragments) const
{
    QMutexLocker lock(&mMutex);
    QList<qint64> times;
    for (qsizetype i = 0; i < mLines.size(); ++i) {
        bool all = true;
        for (const QString& fragment : fragments) {
            // An empty fragment list matches every line.
            all = all && mLines[i].contains(fragment);
        }
        if (all) {
            times.append(mTimes[i]);
        }
    }
    return times;
}

QStringList DebugLineCapture::linesWith(const QStringList& fragments) const
{
    QStringList matching;
    for (const QString& line : lines()) {
        bool all = true;
        for (const QString& fragment : fragments) {
            all = all && line.contains(fragment);
        }
        if (all) {
            matching.append(line);
        }
    }
    return matching;
}

void DebugLineCapture::clear()
{
    QMutexLocker lock(&mMutex);
    mLines.clear();
    mTimes.clear();
}

void DebugLineCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    DebugLineCapture* capture = sActive;
    if (capture == nullptr) {
        return;
    }
    QMutexLocker lock(&capture->mMutex);
    capture->mLines.append(message);
    // A time is appended for every line, which keeps mTimes index-aligned with mLines;
    // timesOfLinesWith depends on that.
    capture->mTimes.append(MonotonicMs());
}
