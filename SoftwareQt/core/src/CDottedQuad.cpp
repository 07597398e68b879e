/*
 * Converts between IPv4 dotted-quad text and a 32-bit value with the first octet in the high byte.
 * ToU32 returns 0 for any malformed input, so 0 also stands for failure.
 */
#include "CDottedQuad.h"

#include <QStringList>

namespace {

constexpr int kOctetCount = 4;
constexpr int kMaxOctetDigits = 3;
constexpr uint32_t kMaxOctet = 255;

bool parseOctet(const QString& part, uint32_t& octet)
{
    // At most three digits keeps the value at or below 999 before the range check, so the loop
    // cannot overflow; leading zeros such as "007" still pass.
    if (part.isEmpty() || part.size() > kMaxOctetDigits) {
        return false;
    }
    uint32_t value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c.unicode() - '0');
    }
    if (value > kMaxOctet) {
        return false;
    }
    octet = value;
    return true;
}

} // namespace

uint32_t CDottedQuad::ToU32(const QString& dotted)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (parts.size() != kOctetCount) {
        return 0;
    }
    uint32_t address = 0;
    for (const QString& part : parts) {
        uint32_t octet = 0;
        if (!parseOctet(part, octet)) {
            return 0;
        }
        address = (address << 8) | octet;
    }
    return address;
}

QString CDottedQuad::FromU32(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
