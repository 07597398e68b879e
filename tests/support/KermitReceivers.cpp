/*
 * Builds the label and command line for each receiver; the simulated receiver has an empty command
 * line because no program is run.
 */
#include "KermitReceivers.h"

namespace KermitReceivers {

KermitReceiver gkermit()
{
    return {"gkermit", {"gkermit", "-q", "-r", "-a", kReceivedName}};
}

KermitReceiver ckermit(int window)
{
    return {"ckermit-window" + std::to_string(window),
            {"kermit", "-Y", "-q", "-v", std::to_string(window), "-r", "-a", kReceivedName}};
}

KermitReceiver simulatedNakingAhead()
{
    return {"simulated-naking-ahead", {}};
}

} // namespace KermitReceivers
