// CCommProtocol::kermitXfer: the framed hand-over of the link to Kermit, then the Kermit sender
// driven to the end with progress and the application's quit flag.

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "CQuitFlagIF.h"
#include "KermitIO.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int kReadAllowance = 2048;

float fractionSent(const KermitResponse& r)
{
    return r.fileSize > 0 ? static_cast<float>(r.bytesSent) / static_cast<float>(r.fileSize) : 0.0f;
}

// The whole cancel stays well inside the time a closing window gives the transfer's worker.
constexpr int kQuitAckWaitMs = 1000;
constexpr int kQuitResendPauseMs = 250;

// Cancels with "User Quit" once the packets in flight are acknowledged, or the wait is over: a
// receiver that flushes its input after each packet would never see an error packet that came
// in the same read as the data packet before it. Unconfirmed, the error packet goes once more.
void quitTransfer(KermitControl* k, KermitResponse* r)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kQuitAckWaitMs);
    while (kermitOutstanding(k) > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        short slot = 0;
        unsigned char* buffer = getrslot(k, &slot);
        const int length = readpktWithin(k, buffer, static_cast<int>(left));
        if (length < 0) {
            freerslot(k, slot);
            return;
        }
        // The receiver ended the transfer itself.
        if (kermit(eKermitSettle, k, slot, length, "", r) != eKermitRunning)
            return;
    }
    const bool allAcknowledged = kermitOutstanding(k) == 0;
    kermit(eKermitError, k, 0, 0, "User Quit", r);
    if (!allAcknowledged) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kQuitResendPauseMs));
        kermit(eKermitError, k, 0, 0, "User Quit", r);
    }
}

} // namespace

bool CCommProtocol::kermitXfer(const QByteArray& path) const
{
    _progressIF.SetProgress(0.0f);
    // Refused before the hand-over, so the device is not left waiting in Kermit for nothing.
    if (path.size() >= kKermitPathBufferSize)
        return false;

    pkt request{ePktNVLD, 0, nullptr, 0};
    buildPkt(request, ePktEDTM, uint32_t(0));
    QByteArray answer;
    if (exchange(request, answer, kAnyParamID) != eResultOK)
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
            quitTransfer(k.get(), r.get());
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
        } else if (status == eKermitDone) {
            if (r->fileSize == 0)
                _progressIF.SetProgress(1.0f);
            return true;
        }
    }
}
