// Firmware update stage 2: the reboot of the device and the wait for it to come back through the
// ordinary discovery. A wait that ends without the device looks for it with one more scan, and
// tells the outcome from what that scan found.
#pragma once

#include "UpdateProgress.h"

#include <QString>
#include <QThread>

#include <atomic>

class ReconnectThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kRebootTimeoutMs = 200000;
    static constexpr int kDotIntervalMs = 2000;
    // Bound of the scan that looks for the device once the wait has ended without its return: the
    // scan's settling time, a probe of each port and the connection's bound, on a loaded machine.
    static constexpr int kWaitEndScanTimeoutMs = 120000;

    explicit ReconnectThread(QObject* parent = nullptr);
    void SetLinks(const UpdateStageLinks& links) { mLinks = links; }

    std::atomic<bool> mAbort{false};
    // The wait's limit, read on each pass of the wait.
    std::atomic<int> mRebootTimeoutMs{kRebootTimeoutMs};

signals:
    void PostAppStatusMessage(QString message);
    void PostUpdateProgressMessage(QString message, int value);
    void ResetUpdateProgress(int progressMode);
    // The device was asked to restart (away: it may be restarting): the window closes the link and
    // watches the device's port.
    void RestartAsked(bool away);
    // The stage's own requests are done: a scan may take the link to find the device.
    void WaitingForDevice();
    // The wait ended without the device: one more scan looks for it.
    void LookForUpdatedDevice();
    void RepaintRequested();

protected:
    void run() override;

private:
    void Progress(const QString& message);
    // Asks for a scan and waits for its end within its bound; false when the stage was stopped.
    bool LookForTheDevice();
    // The outcome of a device that did not come back, from what the scans found.
    void TellNotBack(bool rebootAnswerUnclear);

    UpdateStageLinks mLinks;
};
