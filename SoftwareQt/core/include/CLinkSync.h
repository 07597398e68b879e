// Whether the link is in step with the device at its other end: whether the next frame read can be
// taken for the answer to the next request.
//
// A time-out (a read that found no answer, a write the line did not take) or a damaged answer (a
// length out of range, a CRC mismatch, another answer type, another echoed ID: each may be a late
// answer) puts the link out of step: the device may still answer an earlier request. Step is
// regained before the next request by a heartbeat (YUHU): every frame read before its answer (2U2!,
// which nothing else produces) is a late answer and is dropped. A resync that fails sends no
// request, so every heartbeat still unanswered follows the last request: the first 2U2! proves that
// the late answer is past, and the answers to the other heartbeats are skipped by the readers of
// later requests. A NACK UNSUPCMD counts as the heartbeat's answer only once a quiet read shows
// that nothing follows it, since it may be the late answer of a request the device did not know.
//
// The link assumes a device answers in order. A device that stays silent to heartbeats through
// several resyncs is given one request after a quiet line; if that request is answered with no
// heartbeat answer before it, the device ignores heartbeats and later resyncs only wait for a
// quiet line (such a device can still hand a request an earlier answer that comes after the
// quiet read). The first heartbeat answer it ever gives ends that.
//
// Used by one thread at a time, as the requests are.
#pragma once

#include <cstdint>

class CLinkSync
{
public:
    // Resyncs in a row that heard nothing at all before a request is tried after a quiet line.
    static constexpr int kSilentResyncsBeforeTrial = 3;

    bool outOfStep() const { return _outOfStep; }
    bool inStep() const { return !_outOfStep; }
    // True when the next resync only waits for a quiet line: the device ignores heartbeats, or
    // has been silent to them long enough for one request to find out whether it answers requests.
    bool resyncsByQuietLine() const
    {
        return _heartbeatsIgnored || _silentResyncs >= kSilentResyncsBeforeTrial;
    }
    bool heartbeatsIgnored() const { return _heartbeatsIgnored; }
    uint64_t heartbeatAnswers() const { return _heartbeatAnswers; }

    // A time-out: the device may still answer. A trial request that times out ends the trial.
    void markTimedOut() { markOutOfStep(); }
    // A damaged or foreign answer: it may be a late one, and the request's own may still come.
    void markOutOfStep();
    // A heartbeat was answered (or refused with nothing after it): nothing earlier is on its way.
    void markResynced();
    // A resync that heard nothing at all.
    void countSilentResync() { ++_silentResyncs; }
    // A quiet line after silent heartbeats: the next request tells whether the device answers.
    void startTrial();
    // Every 2U2! read, by a resync or skipped by a request's reader.
    void countHeartbeatAnswer();
    // A whole frame answered the request just sent.
    void countRequestAnswered();
    // A port was just opened, perhaps on another device: nothing known of the last one applies.
    void startLink() { *this = CLinkSync(); }

private:
    bool _outOfStep = false;
    int _silentResyncs = 0;
    bool _trial = false;
    bool _heartbeatsIgnored = false;
    uint64_t _heartbeatAnswers = 0;
};
