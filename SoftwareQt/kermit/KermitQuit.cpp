#include "KermitQuit.h"

#include <chrono>
#include <thread>

// A receiver that flushes its input after each packet would never see an error packet that came
// in the same read as the data packet before it: the error waits for the acknowledgements. One
// that do not come in time may be on their way back, which is why the engine sends the error
// under every number the receiver may expect. The line may lose or damage any one copy, so the
// error always goes more than once.
void kermitQuit(KermitControl* k, KermitResponse* r, const char* message, KermitReadWithinFn readWithin)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kKermitQuitAckWaitMs);
    while (kermitOutstanding(k) > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        short slot = 0;
        unsigned char* buffer = getrslot(k, &slot);
        const int length = readWithin(k, buffer, static_cast<int>(left));
        if (length < 0) {
            freerslot(k, slot);
            return;
        }
        // The receiver ended the transfer itself.
        if (kermit(eKermitSettle, k, slot, length, "", r) != eKermitRunning)
            return;
    }
    kermit(eKermitError, k, 0, 0, message, r);
    // Nothing went out: the transfer had ended already.
    if (k->state != eKermitAborted)
        return;
    // An error packet is never acknowledged, so whether the receiver took it cannot be known: the
    // copies go whatever it does.
    for (int sent = 1; sent < kKermitQuitSends; ++sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kKermitQuitResendPauseMs));
        kermit(eKermitError, k, 0, 0, message, r);
    }
}
