#include "KeptEntries.h"

#include <algorithm>

bool KeptEntries::Entries::Empty() const
{
    return !name && std::all_of(lans.begin(), lans.end(), [](const Lan& lan) {
        return !lan.typeIndex && !lan.speedIndex &&
               std::none_of(lan.addresses.begin(), lan.addresses.end(),
                            [](const std::optional<Edit>& edit) { return edit.has_value(); });
    });
}

void KeptEntries::Keep(const QString& serial, const Entries& entries)
{
    if (serial.isEmpty() || entries.Empty()) {
        Drop();
        return;
    }
    mSerial = serial;
    mEntries = entries;
}

std::optional<KeptEntries::Entries> KeptEntries::Take(const QString& serial)
{
    std::optional<Entries> entries;
    if (mEntries && !serial.isEmpty() && serial == mSerial) {
        entries = mEntries;
    }
    Drop();
    return entries;
}

void KeptEntries::Drop()
{
    mSerial.clear();
    mEntries.reset();
}
