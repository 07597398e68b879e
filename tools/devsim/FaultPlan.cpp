/*
 * Holds fault rules and picks the ones that apply to each answer; parseFault builds a rule from
 * its command-line text. take tests each rule against the answer's command, parameter number and
 * name. A matching rule first lets its skip run down, then spends its count, and rules left at
 * zero are dropped; a count of -1 is never spent.
 */
#include "FaultPlan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace devsim {

bool isTransferFault(FaultKind kind)
{
    return kind == FaultKind::HangUpMidTransfer || kind == FaultKind::DropKermitData ||
           kind == FaultKind::DamageKermitData || kind == FaultKind::DropKermitAck ||
           kind == FaultKind::DropKermitAcksOf;
}

std::vector<Fault> FaultPlan::take(const std::string& command, uint32_t param, const std::string& name)
{
    std::vector<Fault> out;
    for (Fault& fault : mFaults) {
        // A transfer fault waits for the hand-over, whatever command it names.
        if (isTransferFault(fault.kind) && command != "EDTM") {
            continue;
        }
        const bool spared = std::find(fault.spared.begin(), fault.spared.end(), param) != fault.spared.end();
        // An empty command or name and a param of 0 match anything. A spared parameter number
        // never matches, so it neither fires the rule nor uses up its skip.
        const bool matches = (fault.command.empty() || fault.command == command) &&
                             (fault.param == 0 || fault.param == param) &&
                             (fault.name.empty() || fault.name == name) && !spared;
        if (fault.count == 0 || !matches) {
            continue;
        }
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        // Several rules can fire for one answer, and each copy carries the count it had before
        // this answer spent it.
        out.push_back(fault);
        if (fault.count > 0) {
            --fault.count;
        }
    }
    mFaults.erase(std::remove_if(mFaults.begin(), mFaults.end(), [](const Fault& f) { return f.count == 0; }),
                  mFaults.end());
    return out;
}

bool parseFault(const std::string& text, Fault& fault)
{
    static const std::map<std::string, FaultKind> kinds = {
        {"silence", FaultKind::Silence},
        {"garbage", FaultKind::Garbage},
        {"badcrc", FaultKind::BadCrc},
        {"refuse", FaultKind::Refuse},
        {"wrongid", FaultKind::WrongEchoId},
        {"wrongtype", FaultKind::WrongValueType},
        {"delay", FaultKind::Delay},
        {"slow", FaultKind::Slow},
        {"hangup-frame", FaultKind::HangUpMidFrame},
        {"stop-reading", FaultKind::StopReading},
        {"hangup-transfer", FaultKind::HangUpMidTransfer},
        {"kermit-drop-data", FaultKind::DropKermitData},
        {"kermit-damage-data", FaultKind::DamageKermitData},
        {"kermit-drop-ack", FaultKind::DropKermitAck},
        {"kermit-drop-acks-of", FaultKind::DropKermitAcksOf},
    };
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        parts.push_back(part);
    }
    // Missing trailing fields become empty, so "silence" alone is a whole rule: every command,
    // count 1, skip 0.
    parts.resize(5);
    auto kind = kinds.find(parts[0]);
    if (kind == kinds.end()) {
        return false;
    }
    fault.kind = kind->second;
    fault.command = parts[1];
    fault.count = parts[2].empty() ? 1 : std::atoi(parts[2].c_str());
    fault.tag = parts[3];
    // The one ARG field fills every argument slot, and the kind decides which is read:
    // "delay,PGID,3,250" gives ms 250 and also packets 250.
    fault.bytes.assign(parts[3].begin(), parts[3].end());
    fault.ms = std::atoi(parts[3].c_str());
    fault.packets = fault.ms;
    fault.skip = std::atoi(parts[4].c_str());
    return true;
}

} // namespace devsim
