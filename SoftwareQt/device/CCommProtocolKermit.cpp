// CCommProtocol::kermitXfer: the framed hand-over of the link to Kermit, then the Kermit sender
// driven to the end with progress and the application's quit flag. True once the device
// acknowledged the end of file, also when the end of transmission after it went unacknowledged
// (logged): the device holds the file whole, and its verification judges it.

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "CQuitFlagIF.h"
#include "KermitIO.h"
#include "KermitQuit.h"

#include <QDebug>

#include <cstring>
#include <memory>

namespace {

constexpr int kReadAllowance = 2048;
// Sends of the hand-over to a device that still answers the framed protocol.
constexpr int kHandOverSends = 4;

float fractionSent(const KermitResponse& r)
{
    return r.fileSize > 0 ? static_cast<float>(r.bytesSent) / static_cast<float>(r.fileSize) : 0.0f;
}

} // namespace

// A hand-over whose answer is lost may not have reached the device. One that still answers the
// framed protocol (the link comes back in step) did not take it, and it is sent again; one that no
// longer does may have, and waits in Kermit: the transfer finds out. A refusal ends it.
bool CCommProtocol::handOverToKermit() const
{
    for (int send = 1;; ++send) {
        pkt request{ePktNVLD, 0, nullptr, 0};
        buildPkt(request, ePktEDTM, uint32_t(0));
        QByteArray answer;
        const eResult_t result = exchange(request, answer, kAnyParamID);
        if (result == eResultOK)
            return true;
        if (result == eResultDisconnected || (result != eResultTimeout && inStep()) ||
            send >= kHandOverSends || stopRequested())
            return false;
        reopen();
        const eResult_t sync = resynchronise();
        if (sync == eResultDisconnected)
            return false;
        if (sync != eResultOK)
            return true;
    }
}

bool CCommProtocol::kermitXfer(const QByteArray& path) const
{
    _progressIF.SetProgress(0.0f);
    // Refused before the hand-over, so the device is not left waiting in Kermit for nothing.
    if (path.size() >= kKermitPathBufferSize)
        return false;

    if (!handOverToKermit())
        return false;

    // The engine's records are large; they live on the heap for the call only.
    auto k = std::make_unique<KermitControl>();
    auto r = std::make_unique<KermitResponse>();
    unsigned char name[kKermitPathBufferSize] = {};
    std::memcpy(name, path.constData(), static_cast<size_t>(path.size()));
    unsigned char* fileList[2] = {name, nullptr};
    if (kermit_init(k.get(), r.get(), fileList, &_serialIF) != 0)
        return false;
    const auto* quit = dynamic_cast<const CQuitFlagIF*>(_parent);
    k->context = const_cast<CQuitFlagIF*>(quit);
    auto quitting = [quit] { return quit && quit->IsAppQuitting(); };

    int status = kermit(eKermitSend, k.get(), 0, 0, "", r.get());
    if (status == eKermitFailed)
        return false;
    if (status != eKermitRunning)
        return true;
    // One packet at most between two looks at the quit flag, and progress after each.
    for (;;) {
        if (quitting()) {
            kermitQuit(k.get(), r.get(), "User Quit", readpktWithin);
            return false;
        }
        if (kermitReadyToSend(k.get())) {
            status = kermit(eKermitContinue, k.get(), 0, 0, "", r.get());
        } else {
            short slot = 0;
            unsigned char* buffer = getrslot(k.get(), &slot);
            const int length = readpkt(k.get(), buffer, kReadAllowance);
            if (length <= 0)
                freerslot(k.get(), slot);
            if (length < 0)
                return false;
            // The packet reader gave up its wait because of the quit flag: cancel before the
            // engine takes the empty read for a time-out and sends a packet again.
            if (length == 0 && quitting())
                continue;
            status = kermit(eKermitRun, k.get(), slot, length, "", r.get());
        }
        if (status == eKermitRunning) {
            _progressIF.SetProgress(fractionSent(*r));
        } else if (status == eKermitFailed) {
            return false;
        } else if (status == eKermitDone || status == eKermitDoneEndUnconfirmed) {
            if (status == eKermitDoneEndUnconfirmed)
                qDebug() << "kermitXfer: the device took the end of file; the end of transmission was not "
                            "acknowledged, the verification judges the image";
            if (r->fileSize == 0)
                _progressIF.SetProgress(1.0f);
            return true;
        }
    }
}
