/*
 * Implements the phase transitions. Each verb resets the counters it needs and then goes through
 * Set, which stops the timers and emits PhaseChanged only when the phase really changes. Two
 * single-shot timers emit RetryDue for the stored port. The retry timer fires after a short delay
 * within a series of tries. The pause timer fires after the long pause and starts a new series.
 */
#include "ConnectionState.h"

#include <utility>

ConnectionState::ConnectionState(QObject* parent)
    : QObject(parent)
{
    mRetryTimer.setSingleShot(true);
    mRetryTimer.setInterval(kRetryDelayMs);
    connect(&mRetryTimer, &QTimer::timeout, this, [this] { emit RetryDue(mRetryPort); });
    mPauseTimer.setSingleShot(true);
    mPauseTimer.setInterval(kPauseBeforeTryingAgainMs);
    connect(&mPauseTimer, &QTimer::timeout, this, [this] {
        // A new series of tries.
        mRetries = 0;
        emit RetryDue(mRetryPort);
    });
}

void ConnectionState::Scan()
{
    mNegotiatedPort = -1;
    Set(Phase::Scanning);
}

void ConnectionState::Clear()
{
    mNegotiatedPort = -1;
    Set(Phase::NoDevice);
}

void ConnectionState::Choose()
{
    mRetries = 0;
    mAnsweredPartWay = false;
    mNegotiatedPort = -1;
    mValuesLate = false;
    Set(Phase::Connecting);
}

void ConnectionState::Connect()
{
    Set(Phase::Connecting);
}

bool ConnectionState::Retry(int port, bool answered)
{
    // The flag only ever turns on during the tries of one choice; only Choose clears it.
    mAnsweredPartWay = mAnsweredPartWay || answered;
    // After Choose, the first three time-outs each arm a retry, and the fourth returns false so
    // the caller fails.
    if (mRetries >= kRetries) {
        return false;
    }
    ++mRetries;
    // The phase is set before the timer starts, because Set stops the retry timer when it enters
    // any phase other than Retrying.
    Set(Phase::Retrying);
    mRetryPort = port;
    mRetryTimer.start();
    return true;
}

void ConnectionState::Fail()
{
    Set(Phase::Failed);
}

void ConnectionState::FailAndTryAgainLater(int port)
{
    Set(Phase::Failed);
    mRetryPort = port;
    mPauseTimer.start();
}

void ConnectionState::MarkConnected()
{
    mRetries = 0;
    mNegotiatedPort = -1;
    mValuesLate = false;
    Set(Phase::FirstPoll);
}

void ConnectionState::MarkPollDone()
{
    // Only the end of the first poll moves the phase on; calls made in any other phase change
    // nothing.
    if (mPhase == Phase::FirstPoll) {
        Set(mValuesLate ? Phase::LosingAnswers : Phase::Polling);
    }
}

void ConnectionState::MarkValuesLate(bool late)
{
    mValuesLate = late;
    // Before the first poll is done, the flag is only stored; MarkPollDone applies it later.
    if (PollDone()) {
        Set(late ? Phase::LosingAnswers : Phase::Polling);
    }
}

void ConnectionState::GiveUp()
{
    // Only a held or pending connection can be given up; in Scanning, Retrying, Failed and the
    // other phases nothing changes.
    if (Connected() || mPhase == Phase::Connecting) {
        Set(Phase::GivenUp);
    }
}

void ConnectionState::CloseForRestart()
{
    Set(Phase::ClosedForRestart);
}

void ConnectionState::Set(Phase phase)
{
    if (phase != Phase::Retrying) {
        mRetryTimer.stop();
    }
    // The pause timer stops on every Set, including Set(Failed) itself, which is why
    // FailAndTryAgainLater starts it only after Set.
    mPauseTimer.stop();
    // The timers are stopped even when the phase stays the same; only the signal is skipped.
    if (phase == mPhase) {
        return;
    }
    const Phase from = std::exchange(mPhase, phase);
    emit PhaseChanged(from, phase);
}
