#pragma once
// The cancel of a transfer its caller drives: the error packets go once the packets in flight are
// acknowledged, or once the wait for that is over, and then go again, a bounded number of times,
// so that one copy lost or damaged on the line still ends the receiver's receive.

#include "KermitEngine.h"

// Reads one packet into the buffer within waitMs: its length, 0 when none came, negative when the
// line is gone.
using KermitReadWithinFn = int (*)(KermitControl* k, unsigned char* buffer, int waitMs);

// The wait for the acknowledgements of the packets in flight.
constexpr int kKermitQuitAckWaitMs = 1000;
// How often the error packets go out: a receiver takes the first copy that reaches it whole and
// ignores the rest, which come after it has ended.
constexpr int kKermitQuitSends = 3;
// The pause between two copies: longer than a receiver takes to answer a damaged packet and clear
// its input, so a copy is never cleared with the damaged one before it.
constexpr int kKermitQuitResendPauseMs = 500;

// Cancels the running transfer with `message`; returns when the error has gone out
// kKermitQuitSends times (or the receiver ended the transfer itself), within about
// kKermitQuitAckWaitMs + (kKermitQuitSends - 1) * kKermitQuitResendPauseMs and the writes.
void kermitQuit(KermitControl* k, KermitResponse* r, const char* message, KermitReadWithinFn readWithin);
