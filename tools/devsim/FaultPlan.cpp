#include "FaultPlan.h"

#include <algorithm>

namespace devsim {

bool isTransferFault(FaultKind kind)
{
    return kind == FaultKind::HangUpMidTransfer || kind == FaultKind::DropKermitData ||
           kind == FaultKind::DamageKermitData || kind == FaultKind::DropKermitAck;
}

std::vector<Fault> FaultPlan::take(const std::string& command, uint32_t param, const std::string& name)
{
    std::vector<Fault> out;
    for (Fault& fault : mFaults) {
        // A transfer fault waits for the hand-over, whatever command it names.
        if (isTransferFault(fault.kind) && command != "EDTM") {
            continue;
        }
        const bool matches = (fault.command.empty() || fault.command == command) &&
                             (fault.param == 0 || fault.param == param) &&
                             (fault.name.empty() || fault.name == name);
        if (fault.count == 0 || !matches) {
            continue;
        }
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        out.push_back(fault);
        if (fault.count > 0) {
            --fault.count;
        }
    }
    mFaults.erase(std::remove_if(mFaults.begin(), mFaults.end(), [](const Fault& f) { return f.count == 0; }),
                  mFaults.end());
    return out;
}

} // namespace devsim
