/*
 * Tracks whether the link is in step and whether a trial after a resync finds heartbeats answered.
 * A request answered during a trial marks heartbeats as ignored, and no later trial starts.
 */
#include "CLinkSync.h"

void CLinkSync::markOutOfStep()
{
    _outOfStep = true;
    if (_trial) {
        _trial = false;
        _silentResyncs = 0;
    }
}

void CLinkSync::markResynced()
{
    _outOfStep = false;
    _silentResyncs = 0;
}

void CLinkSync::startTrial()
{
    _outOfStep = false;
    _trial = !_heartbeatsIgnored;
}

void CLinkSync::countHeartbeatAnswer()
{
    ++_heartbeatAnswers;
    _heartbeatsIgnored = false;
    _trial = false;
    _silentResyncs = 0;
}

void CLinkSync::countRequestAnswered()
{
    if (_trial)
        _heartbeatsIgnored = true;
    _trial = false;
    _silentResyncs = 0;
}
