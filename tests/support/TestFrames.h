// Frames as a device would send them, written out independently of the product's frame writer.
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <zlib.h>

namespace testframes {

inline QByteArray be32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray words(std::initializer_list<uint32_t> values)
{
    QByteArray bytes;
    for (uint32_t value : values)
        bytes += be32(value);
    return bytes;
}

// A frame whose length field says declaredLength (none is sent for an empty payload); the CRC
// covers type, length field (zeros when absent) and payload, plus crcAdjust to damage it.
inline QByteArray frameWithLength(const QByteArray& type, uint32_t declaredLength, const QByteArray& payload,
                                  uint32_t crcAdjust = 0)
{
    const QByteArray lengthField = be32(declaredLength);
    const QByteArray covered = type + lengthField + payload;
    const uint32_t crc =
        uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size())));
    QByteArray out = type;
    if (declaredLength != 0)
        out += lengthField;
    return out + payload + be32(crc + crcAdjust);
}

inline QByteArray frame(const QByteArray& type, const QByteArray& payload = {})
{
    return frameWithLength(type, uint32_t(payload.size()), payload);
}

} // namespace testframes
