// A command engine talking to a simulated device over a pseudo-terminal through the real packet
// protocol: the device of the given model serves the master side on its own thread, the engine
// reads and writes the slave side. Tests drive the engine and look at what the device recorded.
#pragma once

#include "CCmdEngine.h"
#include "CErrorReportIF.h"
#include "FakeAppIF.h"
#include "PtySerialIF.h"
#include "SimulatedDevice.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SimulatedEngine
{
public:
    using Configure = std::function<void(devsim::DeviceOptions&)>;

    // model: a model name or product-ID text the simulator knows; empty for an unknown product.
    explicit SimulatedEngine(const std::string& model, const Configure& configure = {});
    ~SimulatedEngine();

    // Starts the device and opens the line; the engine is built but not connected.
    bool start();
    // start() and the engine's Connect, which must succeed.
    bool startConnected();

    CCmdEngine& engine() { return *mEngine; }
    devsim::SimulatedDevice& device() { return *mDevice; }
    PtySerialIF& transport() { return *mTransport; }
    FakeAppIF& appIF() { return mAppIF; }

    // Forget what happened so far: later calls report only what came after.
    void mark();
    std::vector<devsim::WriteRecord> writesSinceMark() const;
    std::vector<std::string> commandsSinceMark() const;

private:
    class SilentErrorReport : public CErrorReportIF
    {
    public:
        void PostUserMessage(const QString&) override {}
    };

    FakeAppIF mAppIF;
    SilentErrorReport mErrorReport;
    std::unique_ptr<devsim::SimulatedDevice> mDevice;
    PtySerialIF* mTransport = nullptr; // owned by the engine
    std::unique_ptr<CCmdEngine> mEngine;
    size_t mWritesMark = 0;
    size_t mCommandsMark = 0;
};
