// Keeps the link in step with the device at its other end (the next frame read can be taken for
// the answer to the next request) and brings it back into step when it is not.
//
// A time-out (a read that found no answer, a write the line did not take) or a damaged answer (a
// length out of range, a CRC mismatch, another answer type, another echoed ID: each may be a late
// answer) puts the link out of step: the device may still answer an earlier request. Step is
// regained before the next request by a heartbeat (YUHU): every frame read before its answer (2U2!,
// which nothing else produces) is a late answer and is dropped. A resync that fails sends no
// request, so every heartbeat it leaves unanswered follows the last request: the first answer to
// one of them proves that the late answer is past, and the answers to the other heartbeats are
// skipped by the readers of later requests. Answers owed to heartbeats sent before the last request
// prove nothing about it: a resync skips as many of them as were owed when the request went out. Bytes
// without a heartbeat answer (noise, a damaged or swallowed 2U2!) call for another heartbeat; a line is never
// taken as quiet once anything but silence was seen. A refusal (NACK, whatever its tag) counts as the
// heartbeat's answer only once a quiet read shows that nothing follows it, since it may be the late answer of
// a request the device refused; the refusals still owed to heartbeats sent are skipped by later readers as
// owed 2U2! frames are.
//
// The link assumes a device answers in order. After kFailedResyncsBeforeTrial heartbeat resyncs
// in a row that failed, the resync is a trial: a request of its own (PGID of an ID from a range
// kept for trials, a new one each time), read until its own answer comes back, every frame before
// it dropped. Only that answer puts the link back in step; trials go on at every resync until one
// is answered. A by-ID answer echoes its ID even when the device has no such parameter, and the
// engine never asks for a trial ID, so no reader takes a trial's answer for its own: every reader
// skips them. When the trial's answer came with no heartbeat answer in the whole spell out of step,
// the device ignores heartbeats: its later resyncs are trials straight away. The first heartbeat
// answer it ever gives ends that. A device that ignores heartbeats and answers out of order can
// still hand a request an earlier answer.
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
        enum class Bytes
        {
            Some,
            None, // the port's read time-out passed
            Vanished,
        };

        virtual qint64 nowMs() const = 0;
        virtual bool stopRequested() const = 0;
        // Every byte the transport delivered so far.
        virtual uint64_t bytesReceived() const = 0;
        // False when the line did not take it in time. Neither discards the input first.
        virtual bool sendHeartbeat() = 0;
        virtual bool sendTrial(uint32_t trialID) = 0;
        // One frame, read for no longer than the deadline (plus one port read); a trial answer's
        // echoed ID goes to trialID.
        virtual Frame readFrame(qint64 deadline, uint32_t& trialID) = 0;
        // One port read; with keepForFrame it reads one byte and keeps it for the next frame read.
        virtual Bytes readOnce(bool keepForFrame) = 0;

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
    // within budgetMs of the start plus at most one port read.
    Outcome resynchronise(Link& link, qint64 budgetMs);

    bool inStep() const { return !_outOfStep; }
    bool heartbeatsIgnored() const { return _heartbeatsIgnored; }
    // The next resync sends a trial.
    bool trialDue() const
    {
        return _heartbeatsIgnored || _trialOwed || _failedResyncs >= kFailedResyncsBeforeTrial;
    }
    // The ID the next trial asks for.
    uint32_t nextTrialID() const { return kTrialIDFirst + _nextTrial; }
    // Heartbeat answers (2U2! and refusals taken for one) read so far.
    uint64_t heartbeatAnswers() const { return _heartbeatAnswers; }
    // Answers to the link's own requests read so far: heartbeat answers and trial answers.
    uint64_t linkAnswers() const { return _linkAnswers; }
    // Heartbeats sent whose answers may still come.
    uint32_t heartbeatsOwed() const { return _heartbeatsOwed; }

    // A time-out: the device may still answer.
    void markTimedOut() { markOutOfStep(); }
    // A damaged or foreign answer: it may be a late one, and the request's own may still come.
    void markOutOfStep();
    // Every 2U2! read, by a resync or skipped by a request's reader, and every refusal taken for a
    // heartbeat's answer. False when it was owed to a heartbeat sent before the last request.
    bool countHeartbeatAnswer();
    // A trial's answer skipped by a request's reader.
    void countTrialAnswer() { ++_linkAnswers; }
    // A request goes out: the heartbeat answers still owed now come before its answer, so none of
    // them proves a later resync's point.
    void countRequestSent() { _staleHeartbeatAnswers = _heartbeatsOwed; }
    // A whole frame answered the request just sent: whatever was owed before it is past.
    void countRequestAnswered()
    {
        _heartbeatsOwed = 0;
        _staleHeartbeatAnswers = 0;
    }
    // A port was just opened, perhaps on another device: nothing known of the last one applies,
    // but trial IDs go on where they were, since the last device may still answer its trials.
    void startLink();

private:
    enum class eHeartbeatOutcome
    {
        Answered,     // 2U2!, or a refusal with a quiet read after it
        NotYet,       // bytes came but no answer: another heartbeat may go out
        Silent,       // nothing came at all since the resync began
        Disconnected, // the device vanished
    };

    Outcome byHeartbeat(Link& link, qint64 deadline);
    Outcome byTrial(Link& link, qint64 deadline);
    eHeartbeatOutcome awaitHeartbeatAnswer(Link& link, qint64 deadline, uint64_t bytesAtStart);
    std::optional<uint32_t> takeTrialID();
    Outcome failHeartbeats();
    Outcome fail();
    void markResynced();

    bool _outOfStep = false;
    int _failedResyncs = 0;
    // A trial went out and its own answer has not come.
    bool _trialOwed = false;
    bool _heartbeatsIgnored = false;
    // Since the link last went out of step.
    bool _heartbeatSent = false;
    bool _heartbeatHeard = false;
    uint32_t _heartbeatsOwed = 0;
    // Of those, the ones owed to heartbeats sent before the last request.
    uint32_t _staleHeartbeatAnswers = 0;
    uint64_t _heartbeatAnswers = 0;
    uint64_t _linkAnswers = 0;
    // Index of the next trial ID, and of the oldest trial not known to be past (its answer or a
    // later trial's came back): an ID is never used again while its answer may still come.
    uint32_t _nextTrial = 0;
    std::optional<uint32_t> _oldestTrialOwed;
};
