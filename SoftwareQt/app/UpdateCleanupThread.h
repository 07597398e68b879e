// Firmware update stage 3: the final report, the release of the upload request after a failure,
// and the reset of the update state.
#pragma once

#include <QString>
#include <QThread>

class MainWindow;

class UpdateCleanupThread : public QThread
{
    Q_OBJECT

public:
    explicit UpdateCleanupThread(QObject* parent = nullptr);
    void SetMainWindow(MainWindow* window) { mMainWindow = window; }

signals:
    void PostAppStatusMessage(QString message);
    void PostUpdateProgressMessage(QString message, int value);
    void PostProgressValue(int percentValue);
    void ResetUpdateProgress(int progressMode);
    void StopUpdateTimer();
    void StartStatusTimer();
    void ShowErrorDialog(QString message);
    void ShowInformationDialog(QString message);

protected:
    void run() override;

private:
    MainWindow* mMainWindow = nullptr;
};
