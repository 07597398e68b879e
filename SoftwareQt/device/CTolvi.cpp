/*
 * Builds default interface records, one more than the media count, and keeps nothing in settings.
 */
#include "CTolvi.h"

CTolvi::CTolvi(CCmdEngine& engine, int mediaNetIfCount)
    : CDeviceIF(engine)
    , netIfCount(mediaNetIfCount + 1)
{
    // For mediaNetIfCount 2, netIfCount is 3 and three records exist.
    for (int i = 0; i < netIfCount; ++i) {
        netIfs.emplace_back();
    }
}

CTolvi::~CTolvi() = default;

bool CTolvi::SaveSettings(QSettings&)
{
    return true;
}

bool CTolvi::LoadSettings(QSettings&)
{
    return true;
}
