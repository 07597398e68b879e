// Keeps the link in step with the device at its other end (the next frame read can be taken for
// the answer to the next request) and brings it back into step when it is not.
//
// A time-out (a read that found no answer, a write the line did not take) or a damaged answer (a
// length out of range, a CRC mismatch, another answer type, another echoed ID: each may be a late
// answer) puts the link out of step: the device may still answer an earlier request. Step is
// regained before the next request by a heartbeat (YUHU): every frame read before its answer (2U2!,
// which nothing else produces) is a late answer and is dropped. A resync that fails sends no
// request, so every heartbeat still unanswered follows the last request: the first 2U2! proves that
// the late answer is past, and the answers to the other heartbeats are skipped by the readers of
// later requests. Bytes without a heartbeat answer (noise, a damaged or swallowed 2U2!) call for
// another heartbeat; a line is never taken as quiet once anything but silence was seen. A NACK
// UNSUPCMD counts as the heartbeat's answer only once a quiet read shows that nothing follows it,
// since it may be the late answer of a request the device did not know.
//
// The link assumes a device answers in order. A device that stays silent to heartbeats through
// several resyncs is given one request after a quiet line; if that request is answered with no
// heartbeat answer before it, the device ignores heartbeats and later resyncs only wait for a
// quiet line (such a device can still hand a request an earlier answer that comes after the quiet
// read). The first heartbeat answer it ever gives ends that.
//
// Used by one thread at a time, as the requests are.
#pragma once

#include <QtGlobal>

#include <cstdint>

class CLinkResync
{
public:
    // Resyncs in a row that heard nothing at all before a request is tried after a quiet line.
    static constexpr int kSilentResyncsBeforeTrial = 3;

    // What a resync needs of the link: its clock, heartbeats, and frames and bytes read.
    class Link
    {
    public:
        enum class Frame
        {
            HeartbeatAnswer, // 2U2!
            Refusal,         // NACK UNSUPCMD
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
        // False when the line did not take it in time.
        virtual bool sendHeartbeat() = 0;
        // One frame, read for no longer than the deadline (plus one port read).
        virtual Frame readFrame(qint64 deadline) = 0;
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
    uint64_t heartbeatAnswers() const { return _heartbeatAnswers; }

    // A time-out: the device may still answer. A trial request that times out ends the trial.
    void markTimedOut() { markOutOfStep(); }
    // A damaged or foreign answer: it may be a late one, and the request's own may still come.
    void markOutOfStep();
    // Every 2U2! read, by a resync or skipped by a request's reader.
    void countHeartbeatAnswer();
    // A whole frame answered the request just sent.
    void countRequestAnswered();
    // A port was just opened, perhaps on another device: nothing known of the last one applies.
    void startLink() { *this = CLinkResync(); }

private:
    enum class eHeartbeatOutcome
    {
        Answered,     // 2U2!, or NACK UNSUPCMD with a quiet read after it
        NotYet,       // bytes came but no answer: another heartbeat may go out
        Silent,       // nothing came at all since the resync began
        Disconnected, // the device vanished
    };

    bool resyncsByQuietLine() const
    {
        return _heartbeatsIgnored || _silentResyncs >= kSilentResyncsBeforeTrial;
    }
    Outcome byHeartbeat(Link& link, qint64 deadline);
    Outcome byQuietLine(Link& link, qint64 deadline);
    eHeartbeatOutcome awaitHeartbeatAnswer(Link& link, qint64 deadline, uint64_t bytesAtStart);
    Outcome fail();
    void markResynced();

    bool _outOfStep = false;
    int _silentResyncs = 0;
    bool _trial = false;
    bool _heartbeatsIgnored = false;
    uint64_t _heartbeatAnswers = 0;
};
