// Collects the lines written to the Qt debug stream while it lives, so a test can look for (or
// rule out) a diagnostic. Only one may live at a time.
#pragma once

#include <QMutex>
#include <QStringList>
#include <QtMessageHandler>

class DebugLineCapture
{
public:
    DebugLineCapture();
    ~DebugLineCapture();
    DebugLineCapture(const DebugLineCapture&) = delete;
    DebugLineCapture& operator=(const DebugLineCapture&) = delete;

    QStringList lines() const;
    // Lines that contain every one of the given fragments.
    QStringList linesWith(const QStringList& fragments) const;
    // When each of those lines was written, on the monotonic clock of MonotonicMs().
    QList<qint64> timesOfLinesWith(const QStringList& fragments) const;
    static qint64 MonotonicMs();
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex mMutex;
    QStringList mLines;
    QList<qint64> mTimes;
    QtMessageHandler mPrevious;
};
