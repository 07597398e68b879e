// Firmware update stage 1: transfer of the image, its verification by the device, the user's
// confirmation of the commit, and the commit.
#pragma once

#include "CCommProtocol.h"
#include "UpdateProgress.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <atomic>

class UpdateFirmwareThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kVerificationTimeoutMs = 45000;
    static constexpr int kCommitTimeoutMs = 180000;
    // Polls of a wait (the verification's, the commit's) that get no answer after their tries, in a
    // row, that end it.
    static constexpr int kMissedPollsToEnd = 3;

    explicit UpdateFirmwareThread(QObject* parent = nullptr);
    void SetLinks(const UpdateStageLinks& links) { mLinks = links; }
    // The image the next run sends; set before the stage starts.
    void SetFirmwareFile(const QString& path) { mFirmwareFile = path; }

    std::atomic<bool> mAbort{false};
    // The image is on its way to the device (a stop cuts the transfer short).
    bool Sending() const { return mSending; }
    // The waits' limits; set before the stage starts.
    int mVerificationTimeoutMs = kVerificationTimeoutMs;
    int mCommitTimeoutMs = kCommitTimeoutMs;

signals:
    void PostAppStatusMessage(QString message);
    void PostUpdateProgressMessage(QString message, int value);
    void ResetUpdateProgress(int progressMode);
    void DisplayUpdateConfirmDialog(QString title, QString message);
    void DisplayRebootDialog();
    // The window repaints itself.
    void RepaintRequested();

protected:
    void run() override;

private:
    void Progress(const QString& message);
    void Repaint();
    void Fail(int code, const UpdateEndText& text = {});
    bool Unanswered(eResult_t result) const;
    // The step failed and the stage ends without a text of the caller's: it was stopped, or the
    // device did not answer the step (step says which, as "at the end of the transfer").
    bool EndedWithoutAnswer(eResult_t result, const QString& step);
    // A wait's read got no answer after its tries, and the wait goes on (counted in missedInARow).
    bool PollMissed(eResult_t result, int& missedInARow) const;
    bool Transfer();
    bool Verify();
    bool Commit();
    // The commit request, or a request after it, went without a clear answer: the device may be
    // writing the image. Reads its commit state until it has ended or the bound has passed, and
    // ends the stage with what is known.
    void CommitOutcomeUnclear(const QElapsedTimer& sinceRequest);

    UpdateStageLinks mLinks;
    QString mFirmwareFile;
    std::atomic<bool> mSending{false};
};
