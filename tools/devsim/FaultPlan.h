// Faults the device shows on demand. Each rule applies to the answers of one command type (or of
// every command) for a number of answers, or for ever.
#pragma once

#include "FrameCodec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

enum class FaultKind
{
    Silence,           // no answer at all
    Garbage,           // `bytes` written before the answer frame
    BadCrc,            // the answer's CRC is wrong
    Refuse,            // NACK with `tag` instead of the answer
    WrongEchoId,       // the answer echoes another parameter ID
    WrongValueType,    // a PIDC answer with a value type other than 0 or 1
    Delay,             // wait `ms` before answering
    Slow,              // write the answer one byte every `ms`
    HangUpMidFrame,    // write half of the answer, then hang up
    StopReading,       // after the answer, read nothing from the line for `ms` (what comes waits on it)
    HangUpMidTransfer, // hang up after `packets` Kermit packets of the next transfer
    DropKermitData,    // the next transfer loses its `packets`-th data packet on the line
    DamageKermitData,  // the next transfer's `packets`-th data packet arrives damaged
    DropKermitAck,     // the next transfer loses its `packets`-th acknowledgement on the line
    DropKermitAcksOf,  // the next transfer loses every acknowledgement of the packets of type `tag`
};

// Faults that wait for the next Kermit transfer rather than answer a command.
bool isTransferFault(FaultKind kind);

struct Fault
{
    FaultKind kind = FaultKind::Silence;
    std::string command{}; // "PGID" and so on; empty for every command
    int count = 1;         // answers it applies to; -1 for ever
    std::string tag{};     // Refuse
    Bytes bytes{};         // Garbage
    int ms = 0;            // Delay, Slow
    int packets = 0;       // HangUpMidTransfer; the Kermit line faults count from 1
    uint32_t param = 0;    // by-number requests (PGID, PSID) of this parameter only; 0 for any request
    int skip = 0;          // answers it lets pass before it applies
    std::string name{};    // by-name requests (PGNM, PSNM) of this parameter only; empty for any request
    std::vector<uint32_t> spared{}; // by-number requests of these parameters pass, uncounted
};

// "KIND,COMMAND,COUNT,ARG[,SKIP]" as the command line gives it: KIND silence, garbage, badcrc,
// refuse, wrongid, wrongtype, delay, slow, hangup-frame, stop-reading, hangup-transfer or a kermit-
// fault; COMMAND empty for every command; COUNT -1 for ever; ARG the tag, the garbage text, the
// milliseconds or the packet; SKIP the answers let pass first. False for an unknown kind.
bool parseFault(const std::string& text, Fault& fault);

class FaultPlan
{
public:
    void add(const Fault& fault) { mFaults.push_back(fault); }
    void clear() { mFaults.clear(); }
    bool empty() const { return mFaults.empty(); }
    // The faults for one answer to `command` about the parameter of number `param` or of `name`
    // (0 and empty when it names none); counts are used up.
    std::vector<Fault> take(const std::string& command, uint32_t param = 0, const std::string& name = {});

private:
    std::vector<Fault> mFaults;
};

} // namespace devsim
