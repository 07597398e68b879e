#include "CLinkResync.h"

#include <QDebug>

#include <algorithm>
#include <utility>
#include <vector>

using Frame = CLinkResync::Link::Frame;

CLinkResync::Outcome CLinkResync::resynchronise(Link& link, qint64 budgetMs, int trials)
{
    const bool shift = std::exchange(_shiftArmed, false);
    if (shift)
        _lastShift = Shift::None;
    if (inStep() || link.stopRequested())
        return Outcome::InStep;
    const qint64 deadline = link.nowMs() + budgetMs;
    Outcome outcome = Outcome::TimedOut;
    if (trials > 1)
        outcome = byTrial(link, deadline, trials);
    else
        outcome = trialDue() ? byTrial(link, deadline) : byHeartbeat(link, deadline);
    if (outcome != Outcome::InStep || !shift || _heartbeatsUnanswered || _heartbeatRefused ||
        _heartbeatsOwed != 0)
        return outcome;
    return shiftPhase(link, budgetMs);
}

// One heartbeat more, after the link came into step. Its answer is waited for one header hunt; a
// quiet line leaves it owed, which a request's reader accounts for.
CLinkResync::Outcome CLinkResync::shiftPhase(Link& link, qint64 budgetMs)
{
    if (link.stopRequested())
        return Outcome::InStep;
    const Link::Write write = link.sendHeartbeat();
    if (write != Link::Write::Nothing)
        ++_heartbeatsOwed;
    if (write != Link::Write::Whole)
        return fail();
    const uint64_t bytesAtStart = link.bytesReceived();
    uint32_t trialID = 0;
    switch (link.readFrame(link.nowMs() + budgetMs, trialID)) {
    case Frame::HeartbeatAnswer:
        countHeartbeatAnswer();
        _lastShift = Shift::Answered;
        return Outcome::InStep;
    case Frame::Quiet:
        if (link.bytesReceived() == bytesAtStart && !link.stopRequested()) {
            _lastShift = Shift::Lost;
            return Outcome::InStep;
        }
        break;
    case Frame::Vanished:
        return Outcome::Disconnected;
    case Frame::Refusal:
        countHeartbeatRefusal();
        break;
    case Frame::TrialAnswer:
        ++_linkAnswers;
        break;
    case Frame::Other:
        break;
    }
    qDebug() << "resynchronise" << __LINE__ << "The phase shift's heartbeat met another frame";
    return fail();
}

// Heartbeats until every one sent is answered. Bytes without an answer call for another heartbeat
// once the line is quiet; a line that stayed silent from the start is a device not answering. What
// a heartbeat's answer cannot prove (a refusal, an answer still owed on a quiet line) the trial
// proves, within the same budget.
CLinkResync::Outcome CLinkResync::byHeartbeat(Link& link, qint64 deadline)
{
    const uint64_t bytesAtStart = link.bytesReceived();
    while (!link.stopRequested() && link.nowMs() <= deadline) {
        const Link::Write write = link.sendHeartbeat();
        // A heartbeat cut short goes out with the next frame, and may be answered then.
        if (write != Link::Write::Nothing)
            ++_heartbeatsOwed;
        if (write != Link::Write::Whole) {
            qDebug() << "resynchronise" << __LINE__ << "Timed out writing the heartbeat";
            return fail();
        }
        _heartbeatSent = true;
        switch (awaitHeartbeatAnswer(link, deadline, bytesAtStart)) {
        case eHeartbeatOutcome::Answered:
            markResynced();
            return Outcome::InStep;
        case eHeartbeatOutcome::Unproven:
            if (link.nowMs() <= deadline)
                return byTrial(link, deadline);
            qDebug() << "resynchronise" << __LINE__ << "No time left for a trial request";
            return failHeartbeats();
        case eHeartbeatOutcome::Silent:
            qDebug() << "resynchronise" << __LINE__
                     << "No answer to the heartbeat, the device is not answering";
            return failHeartbeats();
        case eHeartbeatOutcome::Disconnected:
            return Outcome::Disconnected;
        case eHeartbeatOutcome::NotYet:
            break;
        }
    }
    qDebug() << "resynchronise" << __LINE__ << "No heartbeat answer in time";
    return failHeartbeats();
}

// A request of the link's own, read until its own answer: every frame before it is dropped.
// A line silent from the start ends it at the first header hunt, as for a heartbeat. Several trials
// go out back to back, each a new ID, when a silent line is to be told from a lost answer or two:
// the last one's answer proves the step, any one's proves the device there; once an earlier one
// was answered, a quiet line means the last one's answer was lost.
CLinkResync::Outcome CLinkResync::byTrial(Link& link, qint64 deadline, int trials)
{
    const uint64_t bytesAtStart = link.bytesReceived();
    std::optional<uint32_t> trialID;
    // The burst's trials before the last.
    std::vector<uint32_t> earlierIDs;
    for (int sent = 0; sent < trials; ++sent) {
        const std::optional<uint32_t> next = takeTrialID();
        if (!next) {
            qDebug() << "resynchronise" << __LINE__ << "Every trial ID is still owed an answer";
            if (trialID)
                break;
            return fail();
        }
        // Sent or not, a trial whose write timed out may reach the device later.
        _trialOwed = true;
        if (!link.sendTrial(*next)) {
            qDebug() << "resynchronise" << __LINE__ << "Timed out writing the trial request";
            return fail();
        }
        if (trialID)
            earlierIDs.push_back(*trialID);
        trialID = next;
    }
    bool earlierAnswered = false;
    while (!link.stopRequested() && link.nowMs() <= deadline) {
        uint32_t echoed = 0;
        switch (link.readFrame(deadline, echoed)) {
        case Frame::TrialAnswer:
            ++_linkAnswers;
            if (echoed == *trialID) {
                // A device answering heartbeats in order answered those sent before the trial.
                if (_heartbeatSent && !_heartbeatHeard)
                    _heartbeatsUnanswered = true;
                _trialOwed = false;
                _oldestTrialOwed.reset();
                _heartbeatsOwed = 0;
                markResynced();
                return Outcome::InStep;
            }
            earlierAnswered = earlierAnswered ||
                              std::find(earlierIDs.begin(), earlierIDs.end(), echoed) != earlierIDs.end();
            break;
        case Frame::HeartbeatAnswer:
            countHeartbeatAnswer();
            break;
        case Frame::Refusal:
            // Owed to a heartbeat, or the late answer of a request: dropped either way.
            if (_heartbeatsOwed > 0)
                countHeartbeatRefusal();
            break;
        case Frame::Vanished:
            return Outcome::Disconnected;
        case Frame::Quiet:
            if (link.bytesReceived() == bytesAtStart) {
                qDebug() << "resynchronise" << __LINE__
                         << "No answer to the trial request, the device is not answering";
                return fail();
            }
            if (earlierAnswered) {
                qDebug() << "resynchronise" << __LINE__ << "The last trial request's answer was lost";
                return fail();
            }
            break;
        case Frame::Other:
            break;
        }
    }
    qDebug() << "resynchronise" << __LINE__ << "No answer to the trial request in time";
    return fail();
}

std::optional<uint32_t> CLinkResync::takeTrialID()
{
    if (_oldestTrialOwed && *_oldestTrialOwed == _nextTrial)
        return std::nullopt;
    if (!_oldestTrialOwed)
        _oldestTrialOwed = _nextTrial;
    const uint32_t id = kTrialIDFirst + _nextTrial;
    _nextTrial = (_nextTrial + 1) % kTrialIDCount;
    return id;
}

CLinkResync::eHeartbeatOutcome CLinkResync::awaitHeartbeatAnswer(Link& link, qint64 deadline,
                                                                 uint64_t bytesAtStart)
{
    const uint64_t heardAtStart = _heartbeatAnswers;
    while (!link.stopRequested() && link.nowMs() <= deadline) {
        uint32_t trialID = 0;
        switch (link.readFrame(deadline, trialID)) {
        case Frame::HeartbeatAnswer:
            countHeartbeatAnswer();
            if (_heartbeatsOwed == 0)
                return eHeartbeatOutcome::Answered;
            break;
        case Frame::Refusal:
            countHeartbeatRefusal();
            qDebug()
                << "resynchronise" << __LINE__
                << "A refusal came, the heartbeat's or a late request's; a trial request proves the step";
            return eHeartbeatOutcome::Unproven;
        case Frame::Vanished:
            return eHeartbeatOutcome::Disconnected;
        case Frame::Quiet:
            if (link.bytesReceived() == bytesAtStart)
                return eHeartbeatOutcome::Silent;
            // Another heartbeat would be owed its answer as well: the missing one would still be missing.
            if (_heartbeatAnswers != heardAtStart) {
                qDebug() << "resynchronise" << __LINE__ << _heartbeatsOwed
                         << "heartbeat answer(s) still owed on a quiet line; a trial request proves the step";
                return eHeartbeatOutcome::Unproven;
            }
            return eHeartbeatOutcome::NotYet;
        case Frame::TrialAnswer:
            ++_linkAnswers;
            break;
        case Frame::Other:
            break;
        }
    }
    return link.bytesReceived() == bytesAtStart ? eHeartbeatOutcome::Silent : eHeartbeatOutcome::NotYet;
}

CLinkResync::Outcome CLinkResync::failHeartbeats()
{
    ++_failedResyncs;
    return fail();
}

CLinkResync::Outcome CLinkResync::fail()
{
    markTimedOut();
    return Outcome::TimedOut;
}

void CLinkResync::markOutOfStep()
{
    if (!_outOfStep) {
        _heartbeatSent = false;
        _heartbeatHeard = false;
    }
    _outOfStep = true;
}

void CLinkResync::markResynced()
{
    _outOfStep = false;
    _failedResyncs = 0;
}

void CLinkResync::countHeartbeatAnswer()
{
    ++_heartbeatAnswers;
    ++_linkAnswers;
    if (_heartbeatsOwed > 0)
        --_heartbeatsOwed;
    _heartbeatsUnanswered = false;
    _heartbeatRefused = false;
    _heartbeatHeard = true;
    _failedResyncs = 0;
}

void CLinkResync::countHeartbeatRefusal()
{
    if (_heartbeatsOwed == 0)
        return;
    ++_linkAnswers;
    --_heartbeatsOwed;
    _heartbeatRefused = true;
}

void CLinkResync::startLink()
{
    const uint32_t nextTrial = _nextTrial;
    const std::optional<uint32_t> oldestTrialOwed = _oldestTrialOwed;
    *this = CLinkResync();
    _nextTrial = nextTrial;
    _oldestTrialOwed = oldestTrialOwed;
}
