// Feeds arbitrary bytes to the packet reader and decoder as a device's answers.
//
// Input: byte 0 picks the command the answer belongs to, byte 1 the delivery (bits 0-2: bytes per
// read, 0 for any; bit 3: by-name request, any echoed ID; bit 4: the device vanishes after the
// bytes), the rest is what the device sends. Every request must end in a known result code and
// leave the value alone unless it succeeded.
#include "CCommProtocol.h"
#include "ScriptedProtocol.h"
#include "ScriptedSerialIF.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

using P = CCommProtocol;

const P::ePktType_t kCommands[] = {
    P::ePktHWDY, P::ePktYUHU, P::ePktPG32, P::ePktPS32, P::ePktPGST, P::ePktPSST, P::ePktPGID,
    P::ePktPSID, P::ePktPGNM, P::ePktPSNM, P::ePktEDTM, P::ePktHURU, P::ePktNACK,
};

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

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
        const eResult_t result = protocol.recvPkt(sent, value, expectedId);
        if (result < eResultOK || result > eResultUnknownError)
            abort();
        if (result != eResultOK && value != untouched)
            abort();
    }
    return 0;
}
