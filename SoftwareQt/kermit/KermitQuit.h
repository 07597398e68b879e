#pragma once
// The cancel of a transfer its caller drives: the error packet goes once the packets in flight are
// acknowledged, or once the wait for that is over, and unconfirmed it goes once more.

#include "KermitEngine.h"

// Reads one packet into the buffer within waitMs: its length, 0 when none came, negative when the
// line is gone.
using KermitReadWithinFn = int (*)(KermitControl* k, unsigned char* buffer, int waitMs);

// The wait for the acknowledgements of the packets in flight.
constexpr int kKermitQuitAckWaitMs = 1000;
// The pause before the error packets go again.
constexpr int kKermitQuitResendPauseMs = 250;

// Cancels the running transfer with `message`; returns when the error has gone out (or the
// receiver ended the transfer itself), within about kKermitQuitAckWaitMs + kKermitQuitResendPauseMs
// and the writes.
void kermitQuit(KermitControl* k, KermitResponse* r, const char* message, KermitReadWithinFn readWithin);
