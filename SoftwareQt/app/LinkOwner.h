// The one owner of the device link. The command engine serves one thread at a time: a worker
// (the scan, the DHCP wait, a firmware update from its claim to the end of its stages) holds the
// link while it runs, and every use of the engine on the user-interface thread asks first. The
// holder lends the link for their duration to the scan's device-list handler, which the scan
// waits on, and to the update's status refreshes while it waits for the device's upload space and
// before each stage. The update's confirmation handler is not lent it: its stage waits on it, and
// it writes for the stage without asking. Used on the user-interface thread only.
#pragma once

#include <QList>
#include <QString>

class LinkOwner
{
public:
    enum class Worker
    {
        None,
        Discovery,
        DHCP,
        Update
    };

    // The worker that uses the link now: a scan let through by an update that waits for its
    // rebooted device uses it over the update.
    Worker User() const { return mHolders.isEmpty() ? Worker::None : mHolders.last(); }
    bool IsFree() const { return mHolders.isEmpty(); }
    // Whether the user-interface thread may use the engine now.
    bool MayUse() const { return IsFree() || (mLender != Worker::None && mLender == User()); }
    // Whether a scan may take the link: it is free, or an update waits for its device to come back.
    bool ScanMayStart() const;

    // False, and nothing changes, when the worker may not have the link now.
    bool Take(Worker worker);
    void Give(Worker worker);
    // Set once the update's reconnection stage waits for the device, cleared when it stops waiting.
    // Not UpdateProgress::WaitsForDevice(): that phase begins before the stage's own requests (the
    // rebooting state and the restart request), which a scan must not interleave with; this flag
    // is set on this thread only once the stage says those requests are done.
    void SetUpdateAwaitsDevice(bool awaits) { mUpdateAwaitsDevice = awaits; }

    // Why the user-interface thread may not use the link, for a refusal on the status line:
    // "during firmware update", "while looking for devices", ...
    QString BusyReason() const;

    // The holder waits on the user-interface thread while this lives; the thread uses the link
    // on its behalf.
    class Lend
    {
    public:
        Lend(LinkOwner& owner, Worker holder);
        ~Lend();
        Lend(const Lend&) = delete;
        Lend& operator=(const Lend&) = delete;

    private:
        LinkOwner& mOwner;
        Worker mPrevious;
    };

private:
    QList<Worker> mHolders;
    Worker mLender = Worker::None;
    bool mUpdateAwaitsDevice = false;
};
