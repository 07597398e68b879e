/*
 * Wraps a simulated device and a command engine. start runs the device, opens the device's slave
 * pseudo-terminal through a serial transport, and hands that transport to a new engine. mark
 * stores the current sizes of the device's write and command logs and clears the transport's sent
 * log. The since-mark readers then return only the entries past those sizes, so a test sees just
 * the traffic that followed its mark.
 */
#include "SimulatedEngine.h"

namespace {

devsim::DeviceOptions optionsFor(const std::string& model, const SimulatedEngine::Configure& configure)
{
    devsim::DeviceOptions options;
    options.model = model.empty() ? nullptr : devsim::ModelTable::find(model);
    if (configure) {
        configure(options);
    }
    return options;
}

} // namespace

SimulatedEngine::SimulatedEngine(const std::string& model, const Configure& configure)
    : mDevice(std::make_unique<devsim::SimulatedDevice>(optionsFor(model, configure)))
{}

SimulatedEngine::~SimulatedEngine()
{
    // The engine owns the transport, so the engine is destroyed before the device that serves the
    // other end of the line.
    mEngine.reset();
    mDevice.reset();
}

bool SimulatedEngine::start()
{
    if (!mDevice->start()) {
        return false;
    }
    mTransport = new PtySerialIF(QString::fromStdString(mDevice->slavePath()));
    mEngine = std::make_unique<CCmdEngine>(mTransport, mErrorReport, mAppIF, 0xFFFFFFFF, nullptr);
    return mTransport->OpenSerialPort(0);
}

bool SimulatedEngine::startConnected()
{
    return start() && mEngine->Connect() == CCmdEngine::eConnectOK;
}

void SimulatedEngine::mark()
{
    mWritesMark = mDevice->writes().size();
    mCommandsMark = mDevice->commands().size();
    mTransport->ClearSent();
}

std::vector<devsim::WriteRecord> SimulatedEngine::writesSinceMark() const
{
    const std::vector<devsim::WriteRecord> all = mDevice->writes();
    // The min keeps the start inside the log if the log is shorter than the stored mark.
    return {all.begin() + long(std::min(mWritesMark, all.size())), all.end()};
}

std::vector<std::string> SimulatedEngine::commandsSinceMark() const
{
    const std::vector<std::string> all = mDevice->commands();
    return {all.begin() + long(std::min(mCommandsMark, all.size())), all.end()};
}
