/*
 * Holds each device's kept entries in a map keyed by serial number; Keep replaces them, or erases
 * them when the entries are empty, and Take hands them out once and erases them.
 */
#include "KeptEntries.h"

#include <algorithm>

// boardID is not looked at: entries holding only a board ID count as empty.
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
    // Nothing is kept under an empty serial, so Take never finds entries for one.
    if (serial.isEmpty()) {
        return;
    }
    if (entries.Empty()) {
        mEntries.erase(serial);
        return;
    }
    mEntries.insert_or_assign(serial, entries);
}

std::optional<KeptEntries::Entries> KeptEntries::Take(const QString& serial)
{
    const auto kept = mEntries.find(serial);
    if (kept == mEntries.end()) {
        return std::nullopt;
    }
    std::optional<Entries> entries = std::move(kept->second);
    mEntries.erase(kept);
    return entries;
}
