// Firmware update stage 3: the final report, the release of the upload request, and the reset of
// the progress display. The window ends the chain once the stage has ended.
#pragma once

#include "UpdateProgress.h"

#include <QString>
#include <QThread>

class UpdateCleanupThread : public QThread
{
    Q_OBJECT

public:
    explicit UpdateCleanupThread(QObject* parent = nullptr);
    void SetLinks(const UpdateStageLinks& links) { mLinks = links; }

signals:
    void ResetUpdateProgress(int progressMode);
    void StopUpdateTimer();
    void StartStatusTimer();
    // The update's end: its text, the headline a short line shows instead, and the icon of the box
    // that tells it (a QMessageBox::Icon; none for a plain success).
    void TellUpdateEnd(QString text, QString headline, int boxIcon);

protected:
    void run() override;

private:
    UpdateStageLinks mLinks;
};
