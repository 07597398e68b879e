// Firmware update stage 2: the reboot of the device and the wait for it to come back through the
// ordinary discovery.
#pragma once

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

    explicit ReconnectThread(QObject* parent = nullptr);
    void SetMainWindow(MainWindow* window) { mMainWindow = window; }

    std::atomic<bool> mReconnected{false};
    std::atomic<bool> mAbort{false};
    // During the wait: the updated device's port went away (it restarted); a scan connected the
    // device and found it as it was before the restart request.
    std::atomic<bool> mPortVanished{false};
    std::atomic<bool> mSeenUnchanged{false};
    // The wait's limit, read on each pass of the wait.
    std::atomic<int> mRebootTimeoutMs{kRebootTimeoutMs};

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

    MainWindow* mMainWindow = nullptr;
};
