/*
 * Turns readability of the descriptor into Signalled through a socket notifier; a second Attach or
 * a negative descriptor is ignored.
 */
#include "CFRunLoopSource.h"

void CFRunLoopSource::Attach()
{
    if (mNotifier || mDescriptor < 0) {
        return;
    }
    mNotifier = std::make_unique<QSocketNotifier>(mDescriptor, QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, &CFRunLoopSource::Signalled);
}

void CFRunLoopSource::Detach()
{
    mNotifier.reset();
}
