// Feeds arbitrary bytes to the packet reader and decoder as a device's answers, and to the resync
// after a time-out.
//
// Input: byte 0 picks the command the answer belongs to, byte 1 the delivery (bits 0-2: bytes per
// read, 0 for any; bit 3: by-name request, any echoed ID; bit 4: the device vanishes after the
// bytes; bits 5-7: the simulated cost of a delivering read, in steps of 30 ms), the rest is what the
// device sends. Every request must end in a known result code and leave the value alone unless it
// succeeded. Then the same bytes follow a late answer to a by-number read that timed out: every
// resync must end within its bound plus one port read, and no by-name read may return the late
// answer as its own.
#include "CCommProtocol.h"
#include "ScriptedProtocol.h"
#include "ScriptedSerialIF.h"

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <zlib.h>

namespace {

using P = CCommProtocol;

const P::ePktType_t kCommands[] = {
    P::ePktHWDY, P::ePktYUHU, P::ePktPG32, P::ePktPS32, P::ePktPGST, P::ePktPSST, P::ePktPGID,
    P::ePktPSID, P::ePktPGNM, P::ePktPSNM, P::ePktEDTM, P::ePktHURU, P::ePktNACK,
};

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

const QByteArray kLateValue("late answer 5c81e0d2");

QByteArray bigEndian(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The answer to PGID 0x108 with kLateValue, as the device would send it.
QByteArray lateAnswer()
{
    const QByteArray payload = bigEndian(0x108) + bigEndian(0) + bigEndian(1) + kLateValue;
    const QByteArray covered = QByteArray("PIDC") + bigEndian(uint32_t(payload.size())) + payload;
    const uint32_t crc =
        uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size())));
    return covered + bigEndian(crc);
}

eResult_t request(P& protocol, P::ePktType_t type, QByteArray& value, uint32_t paramId)
{
    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    if (paramId == kAnyParamID) {
        const QByteArray name("eParamID_PCB_Revision", 22);
        protocol.buildPkt(record, type, uint32_t(name.size()),
                          reinterpret_cast<const uint8_t*>(name.constData()));
    } else {
        protocol.buildPkt(record, type, paramId);
    }
    return protocol.exchange(record, value, paramId);
}

void checkResult(eResult_t result, const QByteArray& value, const QByteArray& untouched)
{
    if (result < eResultOK || result > eResultUnknownError)
        abort();
    if (result != eResultOK && value != untouched)
        abort();
}

void fuzzResync(const uint8_t* data, size_t size)
{
    const uint8_t delivery = data[1];
    const qint64 readCostMs = qint64(delivery >> 5) * 30;
    ScriptedSerialIF serial;
    ScriptedProtocol protocol(serial);
    const QByteArray untouched("untouched");
    QByteArray value = untouched;
    if (request(protocol, P::ePktPGID, value, 0x108) != eResultTimeout)
        abort();

    serial.setMaxChunk(delivery & 0x07);
    serial.setReadCostMs(readCostMs);
    serial.queue(lateAnswer() + QByteArray(reinterpret_cast<const char*>(data + 2), int(size - 2)));
    if ((delivery & 0x10) != 0)
        serial.queueVanish();
    const qint64 bound = P::kResyncMs + std::max(readCostMs, ScriptedSerialIF::kReadTimeoutMs);
    for (int attempt = 0; attempt < 8 && !serial.scriptDone(); ++attempt) {
        const qint64 start = serial.nowMs();
        const eResult_t synced = protocol.resynchronise();
        if (serial.nowMs() - start > bound)
            abort();
        if (synced != eResultOK)
            continue;
        value = untouched;
        const eResult_t result = request(protocol, P::ePktPGNM, value, kAnyParamID);
        checkResult(result, value, untouched);
        if (result == eResultOK && value.contains(kLateValue))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto previousHandler = qInstallMessageHandler(dropMessages);
    Q_UNUSED(previousHandler);
    if (size < 2)
        return 0;

    const P::ePktType_t sent = kCommands[data[0] % std::size(kCommands)];
    const uint8_t delivery = data[1];
    const uint32_t expectedId = (delivery & 0x08) != 0 ? kAnyParamID : 0x108;

    ScriptedSerialIF serial;
    serial.setMaxChunk(delivery & 0x07);
    serial.queue(QByteArray(reinterpret_cast<const char*>(data + 2), int(size - 2)));
    if ((delivery & 0x10) != 0)
        serial.queueVanish();
    ScriptedProtocol protocol(serial);

    const QByteArray untouched("untouched");
    for (int request = 0; request < 8 && !serial.scriptDone(); ++request) {
        QByteArray value = untouched;
        checkResult(protocol.recvPkt(sent, value, expectedId), value, untouched);
    }
    fuzzResync(data, size);
    return 0;
}
