// Whether the link is in step with the device at its other end: whether the next frame read can be
// taken for the answer to the next request.
//
// A time-out (a read that found no answer, a write the line did not take) puts the link out of
// step: the device may still answer the request that timed out. Step is regained before the next
// request by a heartbeat (YUHU): every frame read before its answer (2U2!, which nothing else
// produces) is a late answer and is dropped. Heartbeats are counted until answered, so the answer
// to the heartbeat of an earlier resync, one that found the line silent, does not end a later
// resync before the later heartbeat's own answer.
//
// A device that refuses heartbeats, or lets one go by unanswered while it talks, is brought back
// into step by waiting for a quiet line instead, from then on until another link starts.
//
// Used by one thread at a time, as the requests are.
#pragma once

class CLinkSync
{
public:
    bool outOfStep() const { return _outOfStep; }
    void timedOut() { _outOfStep = true; }

    bool usesHeartbeat() const { return !_heartbeatUnsupported; }
    // A heartbeat went out whole.
    void heartbeatSent() { ++_unansweredHeartbeats; }
    // Counts one heartbeat answer; true when no heartbeat is left unanswered.
    bool heartbeatAnswered();
    int unansweredHeartbeats() const { return _unansweredHeartbeats; }
    void heartbeatUnsupported() { _heartbeatUnsupported = true; }

    // Nothing more is on its way from the device: no late answer, no heartbeat answer.
    void inStep();
    // A port was just opened, perhaps on another device: nothing known of the last one applies.
    void startLink() { *this = CLinkSync(); }

private:
    bool _outOfStep = false;
    int _unansweredHeartbeats = 0;
    bool _heartbeatUnsupported = false;
};
