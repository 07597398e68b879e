// Keeps the link in step with the device at its other end (the next frame read can be taken for
// the answer to the next request) and brings it back into step when it is not.
//
// A time-out (a read that found no answer, a write the line did not take) or a damaged answer (a
// length out of range, a CRC mismatch, another answer type, another echoed ID: each may be a late
// answer) puts the link out of step: the device may still answer an earlier request. The link
// assumes a device answers in order, and only an answer that names the link's own request puts it
// back in step:
// - a heartbeat (YUHU) answered by 2U2!, which nothing else produces, once every heartbeat answer
//   owed is accounted for: the answer to the last heartbeat sent comes after everything before it.
//   A resync never ends while a heartbeat answer is still owed, so nothing owed to the link is left
//   for a request's input flush to discard uncounted;
// - a trial: a request of the link's own (PGID of an ID from a range kept for trials, a new one
//   each time), whose PIDC echoes that ID.
// A refusal (NACK) names no request: it may be the late refusal of a caller's request as well as a
// heartbeat's, so it never proves the step. A refusal met while heartbeats are owed, or a quiet line
// after some of the answers owed came (one was lost or damaged, and the count can no longer be met),
// sends the same resync on to a trial within its budget; after kFailedResyncsBeforeTrial heartbeat
// resyncs in a row that failed the resync is a trial too. Trials go on at every resync until one is
// answered. When the trial's answer came with no 2U2! in the whole spell out of step, the device
// ignores or refuses heartbeats: its later resyncs are trials straight away, until the first 2U2!
// it ever gives.
//
// Which frames each reader takes:
// - a heartbeat resync: a 2U2! (counted; the last one owed ends it); everything else is dropped as
//   a late answer, a refusal after sending the resync on to a trial;
// - a trial: its own answer ends it; every frame before it is dropped as late, 2U2! and refusals
//   counted against the heartbeat answers owed, since a device answering in order has given them;
// - a request's reader (the link in step, nothing owed to it): a 2U2! and a trial's answer are
//   skipped, since no caller asks for either (a caller's own YUHU takes its 2U2!); a refusal is the
//   request's own answer, unless a refusal of the link's own is still owed.
// A device that ignores heartbeats and answers out of order can still hand a request an earlier
// answer.
//
// The phase shift: a caller whose request keeps falling on the answer a device loses right after
// the resync's (a device losing every second answer) asks for one exchange more (shiftNextResync).
// A resync that brought the link into step, on a device that answers heartbeats with 2U2!, then
// sends one heartbeat more and waits one header hunt for its answer. Answered, the link is in step
// as before. When the line stays quiet, the link counts as in step with that heartbeat's answer
// still owed: everything before it was proven past, so the only answer that can still come ahead
// of the request's is a 2U2!, which a request's reader skips by its type (and counts), and the
// request's own whole answer proves it past. Anything else (a refusal, bytes without a frame)
// leaves the link out of step and the resync failed: the request is not sent.
//
// Used by one thread at a time, as the requests are.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>

class CLinkResync
{
public:
    // Heartbeat resyncs in a row that failed before the next resync is a trial.
    static constexpr int kFailedResyncsBeforeTrial = 1;
    // The IDs kept for trials: not one the engine reads, nor the module name 0x108, nor the ID that
    // accepts any echo. A fresh link's first trial asks for kTrialIDFirst, each later one the next.
    static constexpr uint32_t kTrialIDFirst = 0x7E540000;
    static constexpr uint32_t kTrialIDCount = 0x10000;
    static constexpr bool isTrialID(uint32_t id) { return id - kTrialIDFirst < kTrialIDCount; }

    // What a resync needs of the link: its clock, heartbeats and trials, and frames and bytes read.
    class Link
    {
    public:
        enum class Frame
        {
            HeartbeatAnswer, // 2U2!
            Refusal,         // NACK, any tag
            TrialAnswer,     // PIDC echoing a trial ID
            Other,           // any other frame, whole or not
            Quiet,           // no frame began within a header hunt, or before the deadline
            Vanished,        // the device is gone
        };
        virtual qint64 nowMs() const = 0;
        virtual bool stopRequested() const = 0;
        // Every byte the transport delivered so far.
        virtual uint64_t bytesReceived() const = 0;
        enum class Write
        {
            Whole,
            Part,    // the line took part of it in time; the rest goes out ahead of the next frame
            Nothing, // the line took none of it in time
        };

        // Neither discards the input first. A heartbeat the line took in part may still be
        // answered; one it took none of never will be.
        virtual Write sendHeartbeat() = 0;
        // False when the line did not take it in time.
        virtual bool sendTrial(uint32_t trialID) = 0;
        // One frame, read for no longer than the deadline (plus one port read); a trial answer's
        // echoed ID goes to trialID.
        virtual Frame readFrame(qint64 deadline, uint32_t& trialID) = 0;

    protected:
        ~Link() = default;
    };

    enum class Outcome
    {
        InStep,
        TimedOut, // the device counts as not answering; the link stays out of step
        Disconnected,
    };

    // Brings the link back into step, at once when it is in step or a stop is requested, else
    // within budgetMs of the start plus at most one port read. With trials above 1, that many trial
    // requests go out back to back instead of the resync due: one header hunt tells a silent device
    // from one that lost an answer or two (see CCmdEngine::kSilenceProbeTrials).
    Outcome resynchronise(Link& link, qint64 budgetMs, int trials = 1);

    // What the last phase shift asked for met: none was made (the link was in step, the resync
    // failed, or the device does not answer heartbeats), its heartbeat was answered, or its answer
    // did not come and is owed while the request goes out. Kept until the next one is asked for.
    enum class Shift
    {
        None,
        Answered,
        Lost,
    };
    // Armed, the next resync, and only that one (an in-step link's included), ends with the shift.
    void shiftNextResync(bool armed) { _shiftArmed = armed; }
    Shift lastShift() const { return _lastShift; }

    bool inStep() const { return !_outOfStep; }
    // The device gave no 2U2! before a trial's answer: it ignores or refuses heartbeats.
    bool heartbeatsUnanswered() const { return _heartbeatsUnanswered; }
    // The next resync sends a trial.
    bool trialDue() const
    {
        return _heartbeatsUnanswered || _trialOwed || _failedResyncs >= kFailedResyncsBeforeTrial;
    }
    // The ID the next trial asks for.
    uint32_t nextTrialID() const { return kTrialIDFirst + _nextTrial; }
    // 2U2! frames read so far.
    uint64_t heartbeatAnswers() const { return _heartbeatAnswers; }
    // Answers to the link's own requests read so far: 2U2!, refusals counted against heartbeats
    // owed, and trial answers.
    uint64_t linkAnswers() const { return _linkAnswers; }
    // Heartbeats sent whose answers may still come.
    uint32_t heartbeatsOwed() const { return _heartbeatsOwed; }
    // A refusal is owed to a heartbeat: heartbeats are owed and the device refused one before.
    bool heartbeatRefusalOwed() const { return _heartbeatsOwed > 0 && _heartbeatRefused; }

    // A time-out: the device may still answer.
    void markTimedOut() { markOutOfStep(); }
    // A damaged or foreign answer: it may be a late one, and the request's own may still come.
    void markOutOfStep();
    // Every 2U2! read, by a resync or skipped by a request's reader.
    void countHeartbeatAnswer();
    // A refusal read while heartbeats are owed: it may be a heartbeat's.
    void countHeartbeatRefusal();
    // A trial's answer skipped by a request's reader.
    void countTrialAnswer() { ++_linkAnswers; }
    // A whole frame answered the request just sent in step: whatever was owed before it is past.
    void countRequestAnswered() { _heartbeatsOwed = 0; }
    // A port was just opened, perhaps on another device: nothing known of the last one applies,
    // but trial IDs go on where they were, since the last device may still answer its trials.
    void startLink();

private:
    enum class eHeartbeatOutcome
    {
        Answered,     // the 2U2! of every heartbeat owed
        NotYet,       // bytes came but no answer: another heartbeat may go out
        Unproven,     // a refusal, or a quiet line with answers still owed: a trial proves the step
        Silent,       // nothing came at all since the resync began
        Disconnected, // the device vanished
    };

    Outcome byHeartbeat(Link& link, qint64 deadline);
    Outcome byTrial(Link& link, qint64 deadline, int trials = 1);
    Outcome shiftPhase(Link& link, qint64 budgetMs);
    eHeartbeatOutcome awaitHeartbeatAnswer(Link& link, qint64 deadline, uint64_t bytesAtStart);
    std::optional<uint32_t> takeTrialID();
    Outcome failHeartbeats();
    Outcome fail();
    void markResynced();

    bool _outOfStep = false;
    int _failedResyncs = 0;
    // A trial went out and its own answer has not come.
    bool _trialOwed = false;
    bool _heartbeatsUnanswered = false;
    // A refusal came while heartbeats were owed, and no 2U2! since.
    bool _heartbeatRefused = false;
    // Since the link last went out of step.
    bool _heartbeatSent = false;
    bool _heartbeatHeard = false;
    uint32_t _heartbeatsOwed = 0;
    uint64_t _heartbeatAnswers = 0;
    uint64_t _linkAnswers = 0;
    // Index of the next trial ID, and of the oldest trial not known to be past (its answer or a
    // later trial's came back): an ID is never used again while its answer may still come.
    uint32_t _nextTrial = 0;
    std::optional<uint32_t> _oldestTrialOwed;
    bool _shiftArmed = false;
    Shift _lastShift = Shift::None;
};
