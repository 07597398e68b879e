#include "ConnectionState.h"

#include <utility>

ConnectionState::ConnectionState(QObject* parent)
    : QObject(parent)
{
    mRetryTimer.setSingleShot(true);
    mRetryTimer.setInterval(kRetryDelayMs);
    connect(&mRetryTimer, &QTimer::timeout, this, [this] { emit RetryDue(mRetryPort); });
}

bool ConnectionState::LostAnswerLately() const
{
    return mLastLoss.isValid() && mLastLoss.elapsed() < kLosingAnswersMs;
}

void ConnectionState::Scan()
{
    Set(Phase::Scanning);
}

void ConnectionState::Clear()
{
    Set(Phase::NoDevice);
}

void ConnectionState::Choose()
{
    mRetries = 0;
    mAnsweredPartWay = false;
    mLastLoss.invalidate();
    Set(Phase::Connecting);
}

void ConnectionState::Connect()
{
    Set(Phase::Connecting);
}

bool ConnectionState::Retry(int port, bool answered)
{
    mAnsweredPartWay = mAnsweredPartWay || answered;
    mLastLoss.start();
    if (mRetries >= kRetries) {
        return false;
    }
    ++mRetries;
    Set(Phase::Retrying);
    mRetryPort = port;
    mRetryTimer.start();
    return true;
}

void ConnectionState::Fail()
{
    Set(Phase::Failed);
}

void ConnectionState::MarkConnected()
{
    mRetries = 0;
    Set(Phase::FirstPoll);
}

void ConnectionState::MarkPollDone()
{
    if (mPhase == Phase::FirstPoll) {
        Set(LostAnswerLately() ? Phase::LosingAnswers : Phase::Polling);
    }
}

void ConnectionState::MarkAnswerLost()
{
    mLastLoss.start();
    if (mPhase == Phase::Polling) {
        Set(Phase::LosingAnswers);
    }
}

void ConnectionState::MarkAllAnswered()
{
    if (mPhase == Phase::LosingAnswers && !LostAnswerLately()) {
        Set(Phase::Polling);
    }
}

void ConnectionState::GiveUp()
{
    if (Connected() || mPhase == Phase::Connecting) {
        Set(Phase::GivenUp);
    }
}

void ConnectionState::AwaitRestart()
{
    Set(Phase::AwaitingRestart);
}

void ConnectionState::Set(Phase phase)
{
    if (phase != Phase::Retrying) {
        mRetryTimer.stop();
    }
    if (phase == mPhase) {
        return;
    }
    const Phase from = std::exchange(mPhase, phase);
    emit PhaseChanged(from, phase);
}
