// The status line's one writer and its rules (StatusLineState.h).
#include "StatusLineState.h"

#include <QCoreApplication>

#include <utility>

StatusLineState::StatusLineState(std::function<void(const UpdateEndText&)> show,
                                 std::function<bool()> updateHolds)
    : mShow(std::move(show))
    , mUpdateHolds(std::move(updateHolds))
{}

QString StatusLineState::ConnectedText()
{
    return QStringLiteral("Connected to module");
}

QString StatusLineState::LosingAnswersText()
{
    return QCoreApplication::translate("MainWindow", "The device is losing answers; values may be late.");
}

void StatusLineState::SayConnection(bool losingAnswers)
{
    // Say drops the text while closing, so mLosingSaid is updated only when the line did become a
    // connection text.
    Say(Kind::Connection, {losingAnswers ? LosingAnswersText() : ConnectedText(), {}});
    if (mKind == Kind::Connection) {
        mLosingSaid = losingAnswers;
    }
}

void StatusLineState::SayConnectionMade(bool losingAnswers)
{
    if (!UpdateHolds()) {
        SayConnection(losingAnswers);
    }
}

void StatusLineState::SayScan(const QString& text)
{
    if (!UpdateHolds()) {
        Say(Kind::Scan, {text, {}});
    }
}

void StatusLineState::SayOutcome(const QString& text)
{
    Say(Kind::Outcome, {text, {}});
}

void StatusLineState::SayUpdate(const UpdateEndText& text)
{
    Say(Kind::Update, text);
}

void StatusLineState::SayClosing(const QString& text)
{
    Say(Kind::Closing, {text, {}});
}

void StatusLineState::Say(Kind kind, const UpdateEndText& text)
{
    if (Closing() && kind != Kind::Closing) {
        return;
    }
    // The same text counts as the same outcome only when both the old and the new kind are not
    // Connection. Example: Outcome "X" said at 0 ms and again at 4000 ms keeps its start, so it is
    // held until 10000 ms, unless UserActed released it in between.
    const bool sameOutcome = mKind != Kind::Connection && kind != Kind::Connection && text.text == mText;
    if (kind != Kind::Connection && (!sameOutcome || mOutcomeReleased)) {
        mOutcomeShown.start();
        mOutcomeReleased = false;
    }
    mKind = kind;
    mText = text.text;
    mShow(text);
}

bool StatusLineState::OutcomeHeld() const
{
    // The timer is invalid until the first text that is not a connection text, so a new state
    // never holds an outcome.
    return mKind != Kind::Connection && !mOutcomeReleased && mOutcomeShown.isValid() &&
           mOutcomeShown.elapsed() < kOutcomeHeldMs;
}

void StatusLineState::FollowLateValues(bool connected, bool losingAnswers)
{
    if (!connected || UpdateHolds() || OutcomeHeld()) {
        return;
    }
    // A line of another kind counts as saying nothing late: losingAnswers true replaces it, and
    // false leaves it as it is.
    const bool saidLate = mKind == Kind::Connection && mLosingSaid;
    if (losingAnswers != saidLate) {
        SayConnection(losingAnswers);
    }
}

void StatusLineState::UserActed(bool connected, bool losingAnswers)
{
    // This is set even when no device is connected, so the next text, even the same one, starts a
    // new hold.
    mOutcomeReleased = true;
    if (connected && !UpdateHolds() && mKind != Kind::Connection) {
        SayConnection(losingAnswers);
    }
}

void StatusLineState::ForgetConnection()
{
    // Only a connection text is cleared, by an empty scan text, which SayScan does not say while
    // the update holds the line.
    if (mKind == Kind::Connection) {
        SayScan(QString());
    }
}
