// What the user typed and chose on a device's panel, kept while the link to the device is closed
// and opened again. A scan (another device's arrival or removal, the device's own port going and
// coming back, Refresh, a wake from sleep) closes the link and empties every field, since what it
// connects next may be another device; once a later connection has read a serial number, the
// entries kept for that serial number come back. They are kept per serial number, so a scan that
// lists no device, or one that connects another device while the first one's port is away, loses
// nothing, and no entry reaches a device it was not typed for.
//
// Only what is the user's is kept: the text of an edit that holds the user's text (not blank; a
// blank edit is no entry to write), and the address type or link speed the user chose. The window
// collects the entries from its controls and puts them back; this class holds plain values. Used on
// the user-interface thread only.
#pragma once

#include "product_id.h"

#include <QString>

#include <array>
#include <map>
#include <optional>

class KeptEntries
{
public:
    // An edit's entry and the input mask it was typed under.
    struct Edit
    {
        QString text;
        QString inputMask;
    };
    // One network interface's tab.
    struct Lan
    {
        // The IP address, subnet mask and gateway edits, in that order.
        std::array<std::optional<Edit>, 3> addresses;
        std::optional<int> typeIndex;
        std::optional<int> speedIndex;
    };
    struct Entries
    {
        // The panel the entries were made on: another panel's controls are not theirs.
        CProductID::ORVBoardID_t boardID = CProductID::kUninitialisedBoardID;
        std::optional<Edit> name;
        std::array<Lan, 3> lans;

        bool Empty() const;
    };

    // Keeps the entries made for the device of that serial number, in place of any kept for it
    // before; entries with nothing in them forget the device's.
    void Keep(const QString& serial, const Entries& entries);
    // The entries kept for the device of that serial number, if any, which are then forgotten.
    std::optional<Entries> Take(const QString& serial);

private:
    std::map<QString, Entries> mEntries;
};
