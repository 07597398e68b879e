#include "DebugLineCapture.h"

#include <QMutexLocker>
#include <atomic>

namespace {

std::atomic<DebugLineCapture*> sActive{nullptr};

} // namespace

DebugLineCapture::DebugLineCapture()
{
    sActive = this;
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
}

void DebugLineCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    DebugLineCapture* capture = sActive;
    if (capture == nullptr) {
        return;
    }
    QMutexLocker lock(&capture->mMutex);
    capture->mLines.append(message);
}
