#include "CLinkResync.h"

#include <QDebug>

using Frame = CLinkResync::Link::Frame;
using Bytes = CLinkResync::Link::Bytes;

CLinkResync::Outcome CLinkResync::resynchronise(Link& link, qint64 budgetMs)
{
    if (inStep() || link.stopRequested())
        return Outcome::InStep;
    const qint64 deadline = link.nowMs() + budgetMs;
    return resyncsByQuietLine() ? byQuietLine(link, deadline) : byHeartbeat(link, deadline);
}

// Heartbeats until one is answered. Bytes without an answer call for another heartbeat once the
// line is quiet; a line that stayed silent from the start is a device not answering.
CLinkResync::Outcome CLinkResync::byHeartbeat(Link& link, qint64 deadline)
{
    const uint64_t bytesAtStart = link.bytesReceived();
    while (!link.stopRequested() && link.nowMs() <= deadline) {
        if (!link.sendHeartbeat()) {
            qDebug() << "resynchronise" << __LINE__ << "Timed out writing the heartbeat";
            return fail();
        }
        switch (awaitHeartbeatAnswer(link, deadline, bytesAtStart)) {
        case eHeartbeatOutcome::Answered:
            markResynced();
            return Outcome::InStep;
        case eHeartbeatOutcome::Silent:
            qDebug() << "resynchronise" << __LINE__
                     << "No answer to the heartbeat, the device is not answering";
            ++_silentResyncs;
            return fail();
        case eHeartbeatOutcome::Disconnected:
            return Outcome::Disconnected;
        case eHeartbeatOutcome::NotYet:
            break;
        }
    }
    qDebug() << "resynchronise" << __LINE__ << "No heartbeat answer in time";
    return fail();
}

// For a device that ignores heartbeats, or one silent to them for so long that a request may find
// out whether it answers at all: the line read until one read brings nothing. A trial that hears
// anything goes back to heartbeats.
CLinkResync::Outcome CLinkResync::byQuietLine(Link& link, qint64 deadline)
{
    const uint64_t bytesAtStart = link.bytesReceived();
    Bytes read = Bytes::Some;
    while (read == Bytes::Some && !link.stopRequested() && link.nowMs() <= deadline)
        read = link.readOnce(false);
    if (read == Bytes::Vanished)
        return Outcome::Disconnected;
    if (!_heartbeatsIgnored && link.bytesReceived() != bytesAtStart)
        return byHeartbeat(link, deadline);
    if (read != Bytes::None) {
        qDebug() << "resynchronise" << __LINE__ << "Line still not quiet, the device is not answering";
        return fail();
    }
    _outOfStep = false;
    _trial = !_heartbeatsIgnored;
    return Outcome::InStep;
}

CLinkResync::eHeartbeatOutcome CLinkResync::awaitHeartbeatAnswer(Link& link, qint64 deadline,
                                                                 uint64_t bytesAtStart)
{
    while (!link.stopRequested() && link.nowMs() <= deadline) {
        switch (link.readFrame(deadline)) {
        case Frame::HeartbeatAnswer:
            countHeartbeatAnswer();
            return eHeartbeatOutcome::Answered;
        case Frame::Refusal:
            // The quiet read is a port read of its own: none starts past the deadline.
            if (link.nowMs() > deadline)
                break;
            switch (link.readOnce(true)) {
            case Bytes::None:
                return eHeartbeatOutcome::Answered;
            case Bytes::Vanished:
                return eHeartbeatOutcome::Disconnected;
            case Bytes::Some:
                break;
            }
            break;
        case Frame::Vanished:
            return eHeartbeatOutcome::Disconnected;
        case Frame::Quiet:
            return link.bytesReceived() == bytesAtStart ? eHeartbeatOutcome::Silent
                                                        : eHeartbeatOutcome::NotYet;
        case Frame::Other:
            break;
        }
    }
    return link.bytesReceived() == bytesAtStart ? eHeartbeatOutcome::Silent : eHeartbeatOutcome::NotYet;
}

CLinkResync::Outcome CLinkResync::fail()
{
    markTimedOut();
    return Outcome::TimedOut;
}

void CLinkResync::markOutOfStep()
{
    _outOfStep = true;
    if (_trial) {
        _trial = false;
        _silentResyncs = 0;
    }
}

void CLinkResync::markResynced()
{
    _outOfStep = false;
    _silentResyncs = 0;
}

void CLinkResync::countHeartbeatAnswer()
{
    ++_heartbeatAnswers;
    _heartbeatsIgnored = false;
    _trial = false;
    _silentResyncs = 0;
}

void CLinkResync::countRequestAnswered()
{
    if (_trial)
        _heartbeatsIgnored = true;
    _trial = false;
    _silentResyncs = 0;
}
