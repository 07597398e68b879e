// A bound on a sequence of requests the user-interface thread makes: at the deadline the link is
// stopped (every read ends at once as a time-out, as CCmdEngine::SetStopRequested says), so that
// no request's time-out and resync can stretch the sequence past it. The stop is lifted when the
// scope ends.
#pragma once

#include <QDeadlineTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

class CCmdEngine;

class LinkDeadline
{
public:
    LinkDeadline(CCmdEngine& engine, const QDeadlineTimer& deadline);
    ~LinkDeadline();
    LinkDeadline(const LinkDeadline&) = delete;
    LinkDeadline& operator=(const LinkDeadline&) = delete;

private:
    CCmdEngine& mEngine;
    std::mutex mMutex;
    std::condition_variable mEnded;
    bool mScopeEnded = false;
    bool mStopped = false;
    std::thread mWatch;
};
