#pragma once
// The independent Kermit receivers the sender is tried against, each told to store what it
// receives under a fixed name in its own folder: the file-header packet carries the sender's
// full local path, and a receiver that honoured it would write over the file being sent.

#include <string>
#include <vector>

struct KermitReceiver
{
    std::string name;
    std::vector<std::string> argv;
};

namespace KermitReceivers {

constexpr const char* kReceivedName = "received";

KermitReceiver gkermit();
// C-Kermit; window 1 is stop-and-wait, anything larger lets it take sliding windows.
KermitReceiver ckermit(int window);
// No program: the simulated device's receiver, asking ahead as C-Kermit does with sliding windows
// (see SimulatedKermitPeer).
KermitReceiver simulatedNakingAhead();

} // namespace KermitReceivers
