// Conversion between dotted IPv4 text and the 32-bit value devices store, first octet most
// significant (192.168.1.1 is 0xC0A80101).
#pragma once

#include <QString>
#include <cstdint>

class CDottedQuad
{
public:
    // Only a complete address of four decimal parts, each 0 to 255, converts; anything else is 0.
    static uint32_t ToU32(const QString& dotted);
    static QString FromU32(uint32_t address);
};
