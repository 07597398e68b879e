// How a long device operation learns that the application is closing. The main window implements
// it over its quit flag; CCommProtocol finds it by casting its QObject parent, so a protocol with
// any other parent simply never sees a quit.
#pragma once

class CQuitFlagIF
{
public:
    virtual ~CQuitFlagIF() = default;
    // Read from worker threads; the flag behind it is atomic.
    virtual bool IsAppQuitting() const = 0;
};
