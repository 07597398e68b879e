// What a device that stops answering costs, against the simulated device on a pseudo-terminal
// through the product's serial transport (0.7 s read time-out), side by side for a device that
// answers heartbeats and one that refuses them (a refusal names no request: the link's trial request
// proves the step):
//   - a request whose answer is lost, and the request after it (with the resync before it);
//   - probing a port whose device answers nothing (IsModule: up to three version requests).
// Prints milliseconds, the median of the runs, for the heartbeat answered and refused; then
//   - a device that ignores heartbeats losing an answer: the requests after it until one is
//     answered again (a heartbeat, then the link's trial request), the first time and once the
//     link knows the device;
//   - a device that falls silent while the window polls it, and one that answers (or refuses)
//     only the link's heartbeats and trials: the waiting on the window's thread before it is given
//     up, in the window's rounds, and the requests the device receives.
// The last line is ratio_next_request=<answered / refused>.

#include "CCmdEngine.h"
#include "CErrorReportIF.h"
#include "DeviceRounds.h"
#include "FakeAppIF.h"
#include "MacSerialIF.h"
#include "SimulatedDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 3;

class TerminalSerialIF : public MacSerialIF
{
public:
    explicit TerminalSerialIF(const std::string& path) { SetPortList({QString::fromStdString(path)}); }
};

class NoErrorReport : public CErrorReportIF
{
public:
    void PostUserMessage(const QString&) override {}
};

struct Rig
{
    explicit Rig(bool refusesHeartbeats, bool ignoresHeartbeats = false)
    {
        devsim::DeviceOptions options;
        options.model = devsim::ModelTable::find("PELMORA");
        options.identity.serial = "SN0001";
        device = std::make_unique<devsim::SimulatedDevice>(options);
        device->start();
        if (refusesHeartbeats) {
            devsim::Fault refusal{devsim::FaultKind::Refuse, "YUHU", -1, "UNSUPCMD"};
            device->addFault(refusal);
        }
        if (ignoresHeartbeats) {
            devsim::Fault silence{devsim::FaultKind::Silence, "YUHU", -1};
            device->addFault(silence);
        }
        auto* serial = new TerminalSerialIF(device->slavePath());
        serial->OpenSerialPort(0);
        engine = std::make_unique<CCmdEngine>(serial, errors, appIF, CProductID::kUndefinedBoardID, nullptr);
    }

    // The device drops its next answer to the name read.
    void loseNextAnswer()
    {
        devsim::Fault silence{devsim::FaultKind::Silence, "PGID", 1};
        silence.param = 0x108;
        device->addFault(silence);
    }

    NoErrorReport errors;
    FakeAppIF appIF;
    std::unique_ptr<devsim::SimulatedDevice> device;
    std::unique_ptr<CCmdEngine> engine;
};

template <typename Step> double timed(Step step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct TimeoutCost
{
    double timedOut = 0;
    double next = 0;
};

// One lost answer and the resync after it before the runs, as a link that has been through one.
void learnHeartbeats(Rig& rig)
{
    QString name;
    uint32_t revision = 0;
    rig.loseNextAnswer();
    rig.engine->GetStringParamByID(0x108, name);
    rig.engine->GetIntParamByName("eParamID_PCB_Revision", revision);
}

TimeoutCost lostAnswer(bool refusesHeartbeats)
{
    Rig rig(refusesHeartbeats);
    learnHeartbeats(rig);
    QString name;
    uint32_t revision = 0;
    std::vector<double> timedOut;
    std::vector<double> next;
    for (int run = 0; run < kRuns; ++run) {
        rig.loseNextAnswer();
        timedOut.push_back(timed([&] { rig.engine->GetStringParamByID(0x108, name); }));
        next.push_back(timed([&] { rig.engine->GetIntParamByName("eParamID_PCB_Revision", revision); }));
    }
    return {median(timedOut), median(next)};
}

double silentProbe(bool refusesHeartbeats)
{
    std::vector<double> probes;
    for (int run = 0; run < kRuns; ++run) {
        Rig rig(refusesHeartbeats);
        learnHeartbeats(rig);
        devsim::Fault silence{devsim::FaultKind::Silence, "", -1};
        rig.device->addFault(silence);
        probes.push_back(timed([&] { rig.engine->IsModule(); }));
    }
    return median(probes);
}

struct Recovery
{
    double ms = 0;    // from the lost request's start to the next answer
    int timedOut = 0; // requests after the lost one that timed out
};

// A device that ignores heartbeats loses the name read; by-name reads follow until one is answered.
Recovery lostAnswerIgnoringHeartbeats(Rig& rig)
{
    QString name;
    uint32_t revision = 0;
    Recovery recovery;
    recovery.ms = timed([&] {
        rig.loseNextAnswer();
        rig.engine->GetStringParamByID(0x108, name);
        while (recovery.timedOut < 10 &&
               rig.engine->GetIntParamByName("eParamID_PCB_Revision", revision) == eResultTimeout)
            ++recovery.timedOut;
    });
    return recovery;
}

struct SilentCost
{
    double waitedMs = 0;
    size_t requests = 0;
    int rounds = 0;
    bool givenUp = false;
};

enum class StillAnswered
{
    Nothing,
    HeartbeatsAndTrials,
    HeartbeatRefusalsAndTrials,
};

const char* describe(StillAnswered what)
{
    switch (what) {
    case StillAnswered::Nothing:
        return "silent device";
    case StillAnswered::HeartbeatsAndTrials:
        return "device answering only heartbeats and trials";
    case StillAnswered::HeartbeatRefusalsAndTrials:
        return "device refusing heartbeats, answering only trials";
    }
    return "";
}

void stopServing(devsim::SimulatedDevice& device, StillAnswered what)
{
    if (what == StillAnswered::Nothing) {
        device.addFault({devsim::FaultKind::Silence, "", -1});
        return;
    }
    if (what == StillAnswered::HeartbeatRefusalsAndTrials)
        device.addFault({devsim::FaultKind::Refuse, "YUHU", -1, "UNSUPCMD"});
    // The window asks by name and by number; the link's trials are by number of IDs kept for them.
    devsim::Fault byNumber{devsim::FaultKind::Silence, "PGID", -1};
    byNumber.param = 0x108;
    device.addFault(byNumber);
    device.addFault({devsim::FaultKind::Silence, "PGNM", -1});
}

// The window's rounds (each ends at its first time-out) against a device that stops serving its
// requests, until it is given up on (at most 10 rounds).
SilentCost unservedDeviceInTheWindow(StillAnswered what)
{
    Rig rig(false);
    learnHeartbeats(rig);
    stopServing(*rig.device, what);
    const size_t before = rig.device->commands().size();
    DeviceRounds rounds;
    SilentCost cost;
    cost.waitedMs = timed([&] {
        while (!rounds.GivenUp() && cost.rounds < 10) {
            ++cost.rounds;
            rounds.Begin(*rig.engine);
            QString name;
            rig.engine->GetModuleName(name);
            uint32_t revision = 0;
            while (rounds.MayRead(*rig.engine) &&
                   rig.engine->GetIntParamByName("eParamID_PCB_Revision", revision) == eResultOK) {
            }
            rounds.End(*rig.engine);
        }
    });
    cost.givenUp = rounds.GivenUp();
    cost.requests = rig.device->commands().size() - before;
    return cost;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern("%{if-critical}%{message}%{endif}");
    const TimeoutCost heartbeat = lostAnswer(false);
    const TimeoutCost quietLine = lostAnswer(true);
    std::printf("lost answer: request timed out %.1f ms; next request %.1f ms (heartbeat), %.1f ms "
                "(heartbeat refused)\n",
                heartbeat.timedOut, heartbeat.next, quietLine.next);
    std::printf("one time-out with the resync after it: %.1f ms (heartbeat), %.1f ms (heartbeat refused)\n",
                heartbeat.timedOut + heartbeat.next, quietLine.timedOut + quietLine.next);
    std::printf("silent port probe: %.1f ms (heartbeat), %.1f ms (heartbeat refused)\n", silentProbe(false),
                silentProbe(true));
    {
        Rig rig(false, true);
        const Recovery first = lostAnswerIgnoringHeartbeats(rig);
        std::vector<double> known;
        int knownTimedOut = 0;
        for (int run = 0; run < kRuns; ++run) {
            const Recovery again = lostAnswerIgnoringHeartbeats(rig);
            known.push_back(again.ms);
            knownTimedOut = std::max(knownTimedOut, again.timedOut);
        }
        std::printf("lost answer, heartbeats ignored: next answer after %.1f ms (%d requests timed out) the "
                    "first time, %.1f ms (%d timed out) once known\n",
                    first.ms, first.timedOut, median(known), knownTimedOut);
    }
    for (const StillAnswered what : {StillAnswered::Nothing, StillAnswered::HeartbeatsAndTrials,
                                     StillAnswered::HeartbeatRefusalsAndTrials}) {
        std::vector<double> waited;
        SilentCost cost;
        for (int run = 0; run < kRuns; ++run) {
            cost = unservedDeviceInTheWindow(what);
            waited.push_back(cost.waitedMs);
        }
        std::printf("%s in the window: %s after %.1f ms of waiting, %d rounds, %zu requests received\n",
                    describe(what), cost.givenUp ? "given up" : "still polled", median(waited), cost.rounds,
                    cost.requests);
    }
    std::printf("ratio_next_request=%.4f\n", heartbeat.next / std::max(0.001, quietLine.next));
    return 0;
}
