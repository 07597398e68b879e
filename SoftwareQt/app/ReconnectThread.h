// Firmware update stage 2: the reboot of the device and the wait for it to come back through the
// ordinary discovery. A wait that ends without the device looks for it with one more scan, and
// tells the outcome from what that scan found.
#pragma once

#include "UpdateProgress.h"

#include <QString>
#include <QThread>

#include <atomic>

class MainWindow;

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
    void SetMainWindow(MainWindow* window) { mMainWindow = window; }

    std::atomic<bool> mReconnected{false};
    std::atomic<bool> mAbort{false};
    // During the wait: the updated device's port went away (it restarted); a scan connected the
    // device and found it as it was before the restart request.
    std::atomic<bool> mPortVanished{false};
    std::atomic<bool> mSeenUnchanged{false};
    // The scan asked for at the end of the wait has ended.
    std::atomic<bool> mWaitEndScanned{false};
    // The wait's limit, read on each pass of the wait.
    std::atomic<int> mRebootTimeoutMs{kRebootTimeoutMs};

    // What a device back from its restart shows, in the success text: its version, and whether it
    // changed.
    static UpdateEndText BackText(const QString& version, const QString& startVersion);

public slots:
    // Runs on the user-interface thread, after a scan has connected a device, while the scan
    // waits: the device counts as back once it shows that it restarted.
    void HandleUpdatedDeviceReconnected();

signals:
    void PostAppStatusMessage(QString message);
    void PostUpdateProgressMessage(QString message, int value);
    void PostUpdateNextThread();
    void ResetUpdateProgress(int progressMode);

protected:
    void run() override;

private:
    void Progress(const QString& message);
    // Asks for a scan and waits for its end within its bound; false when the stage was stopped.
    bool LookForTheDevice();
    // The outcome of a device that did not come back, from what the scans found.
    void TellNotBack(bool rebootAnswerUnclear);

    // Written by the user-interface thread before mReconnected is set.
    UpdateEndText mBackText;

    MainWindow* mMainWindow = nullptr;
};
