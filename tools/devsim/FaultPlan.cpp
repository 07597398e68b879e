#include "FaultPlan.h"

#include <algorithm>

namespace devsim {

bool isTransferFault(FaultKind kind)
{
    return kind == FaultKind::HangUpMidTransfer || kind == FaultKind::DropKermitData ||
           kind == FaultKind::DamageKermitData || kind == FaultKind::DropKermitAck;
}

std::vector<Fault> FaultPlan::take(const std::string& command)
{
    std::vector<Fault> out;
    for (Fault& fault : mFaults) {
        // A transfer fault waits for the hand-over, whatever command it names.
        if (isTransferFault(fault.kind) && command != "EDTM") {
            continue;
        }
        if (fault.count != 0 && (fault.command.empty() || fault.command == command)) {
            out.push_back(fault);
            if (fault.count > 0) {
                --fault.count;
            }
        }
    }
    mFaults.erase(std::remove_if(mFaults.begin(), mFaults.end(), [](const Fault& f) { return f.count == 0; }),
                  mFaults.end());
    return out;
}

} // namespace devsim
