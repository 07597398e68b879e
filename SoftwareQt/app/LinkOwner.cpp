/*
 * Keeps holders as a stack: Take appends, the last holder is the user, and a scan may be pushed
 * over an update that waits for its device.
 */
#include "LinkOwner.h"

#include <QCoreApplication>

bool LinkOwner::ScanMayStart() const
{
    return IsFree() || (User() == Worker::Update && mUpdateAwaitsDevice);
}

bool LinkOwner::Take(Worker worker)
{
    if (worker == Worker::None || mHolders.contains(worker)) {
        return false;
    }
    // With [Update] held and mUpdateAwaitsDevice set, Discovery is appended while DHCP is refused.
    if (!IsFree() && !(worker == Worker::Discovery && ScanMayStart())) {
        return false;
    }
    mHolders.append(worker);
    return true;
}

void LinkOwner::Give(Worker worker)
{
    mHolders.removeAll(worker);
    // Giving back the update also clears the wait flag, so no later scan is let through on it.
    if (worker == Worker::Update) {
        mUpdateAwaitsDevice = false;
    }
}

QString LinkOwner::BusyReason() const
{
    switch (User()) {
    case Worker::Discovery:
        return QCoreApplication::translate("LinkOwner", "while looking for devices");
    case Worker::DHCP:
        return QCoreApplication::translate("LinkOwner", "while obtaining an IP address from DHCP");
    case Worker::Update:
        return QCoreApplication::translate("LinkOwner", "during firmware update");
    case Worker::None:
        break;
    }
    return {};
}

// The previous lender is saved here and restored by the destructor, so nested lends unwind in
// order.
LinkOwner::Lend::Lend(LinkOwner& owner, Worker holder)
    : mOwner(owner)
    , mPrevious(owner.mLender)
{
    mOwner.mLender = holder;
}

LinkOwner::Lend::~Lend()
{
    mOwner.mLender = mPrevious;
}
