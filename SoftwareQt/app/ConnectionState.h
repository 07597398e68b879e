// The window's connection to the chosen device as one value, which the fields, the controls and
// the status texts follow. Each transition is one verb below; every change of phase is announced
// once through PhaseChanged, from this class only.
// - NoDevice: nothing is chosen (an empty list), or the link was closed for the system to sleep.
//   Scanning: a scan runs. Connecting: a choice is being connected. Retrying: a request of the
//   connection timed out (a lost answer, or a device gone silent since the scan found it, whether
//   or not it answered earlier requests); the device is tried again when the retry timer fires,
//   while it is still the one chosen, at most kRetries times. Failed: the choice could not be
//   connected; the reason is on the status line. A choice that failed because the device did not
//   answer (it answered the scan that listed it) is tried again after kPauseBeforeTryingAgainMs, a
//   new series of tries, for as long as it stays chosen and Failed.
// - FirstPoll: connected, and not every value of the poll has been asked for once yet: nothing is
//   written to the device. Polling: every value was asked for once. LosingAnswers: as Polling, while
//   a value shown is late (the device gave it, and its read has since timed out and not been
//   answered again). GivenUp: the device stopped answering and is left alone until a scan or a
//   choice.
// - ClosedForRestart: the firmware update asked the device to restart and the link is closed until
//   it is seen again; a scan or a choice ends it. (The update's own phase, UpdateProgress's
//   Restarting, begins earlier: with the write of the rebooting state, before the request.)
// - The retry is a timer owned here: any other transition stops it.
// - AnsweredPartWay: in this choice's tries the device answered at least one request; retries spent
//   on such a device are no silence.
// - NegotiatedOn: in this choice's tries the device on the port agreed the protocol version and a
//   later request of the connection lost its answer. The next try of that port starts with the
//   identity request, the one that lost its answer, not with the negotiation again: a try after a
//   lost answer is then not the same pair of exchanges as the last, so a device that loses every
//   second answer is not asked the identity on the lost answer try after try. A choice, a scan or a
//   connection forgets it.
// Used on the user-interface thread only.
#pragma once

#include <QObject>
#include <QTimer>

class ConnectionState : public QObject
{
    Q_OBJECT

public:
    enum class Phase
    {
        NoDevice,
        Scanning,
        Connecting,
        Retrying,
        Failed,
        FirstPoll,
        Polling,
        LosingAnswers,
        GivenUp,
        ClosedForRestart,
    };
    Q_ENUM(Phase)

    // Tries again of a connection whose request timed out.
    static constexpr int kRetries = 3;
    static constexpr int kRetryDelayMs = 200;
    static constexpr int kPauseBeforeTryingAgainMs = 5000;

    explicit ConnectionState(QObject* parent = nullptr);

    Phase phase() const { return mPhase; }
    // The engine holds a connection this state knows of: the device's product was read in it.
    bool Connected() const
    {
        return mPhase == Phase::FirstPoll || mPhase == Phase::Polling || mPhase == Phase::LosingAnswers;
    }
    // The engine holds the connection to the chosen device: Connected, or GivenUp (its port stays
    // open and nothing is asked of it). The window's one answer to whether a device is connected;
    // it never asks the engine's own flag, which every transition here follows.
    bool LinkOpen() const { return Connected() || mPhase == Phase::GivenUp; }
    // Every value of the poll was asked for once in this connection.
    bool PollDone() const { return mPhase == Phase::Polling || mPhase == Phase::LosingAnswers; }
    // Phases in which the device's values are unknown: its fields are empty.
    bool Unknown() const
    {
        return mPhase == Phase::NoDevice || mPhase == Phase::Scanning || mPhase == Phase::Connecting ||
               mPhase == Phase::Retrying || mPhase == Phase::Failed;
    }
    // Nothing of a device is known yet, though one is being looked for or connected: no panel
    // shows a model's picture as the device's.
    bool Seeking() const
    {
        return mPhase == Phase::Scanning || mPhase == Phase::Connecting || mPhase == Phase::Retrying;
    }
    bool GivenUp() const { return mPhase == Phase::GivenUp; }
    // A value shown is late: in the first poll as in LosingAnswers.
    bool LosingAnswers() const
    {
        return mPhase == Phase::LosingAnswers || (mPhase == Phase::FirstPoll && mValuesLate);
    }
    bool AnsweredPartWay() const { return mAnsweredPartWay; }
    bool NegotiatedOn(int port) const { return port >= 0 && mNegotiatedPort == port; }
    // The device on the port agreed the protocol version in this try.
    void MarkNegotiated(int port) { mNegotiatedPort = port; }
    // The port the retry timer will try again.
    int RetryPort() const { return mRetryPort; }

    void Scan();
    void Clear();
    // A new choice of device: its tries start from none.
    void Choose();
    // A try of the current choice starts (after Choose, or when the retry timer fired).
    void Connect();
    // The try timed out (`answered`: after answers): true when a retry was armed for the port;
    // false when the tries are spent (the caller then calls Fail).
    bool Retry(int port, bool answered);
    void Fail();
    // Fail, and try the port again after the pause (RetryDue).
    void FailAndTryAgainLater(int port);
    void MarkConnected();
    void MarkPollDone();
    // Whether a value shown is late; LosingAnswers follows it once the first poll is done.
    void MarkValuesLate(bool late);
    void GiveUp();
    // The update's restart request closed the link; the device is waited for.
    void CloseForRestart();

signals:
    void PhaseChanged(ConnectionState::Phase from, ConnectionState::Phase to);
    // The retry timer fired for the port.
    void RetryDue(int port);

private:
    void Set(Phase phase);
    Phase mPhase = Phase::NoDevice;
    QTimer mRetryTimer;
    // Runs only while Failed.
    QTimer mPauseTimer;
    int mRetries = 0;
    int mRetryPort = -1;
    bool mAnsweredPartWay = false;
    int mNegotiatedPort = -1;
    bool mValuesLate = false;
};
