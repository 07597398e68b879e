// A simulated device on the master side of a pseudo-terminal, served on its own thread.
//
//   devsim::DeviceOptions options;
//   options.model = devsim::ModelTable::find("DRUMEL");
//   devsim::SimulatedDevice device(options);
//   device.start();                       // the program opens device.slavePath()
//   device.setValue(0x108, "Studio A");   // parameters by number or name
//   device.addFault({devsim::FaultKind::Refuse, "PGID", 1, "UNSUPCMD"});
//   ... device.writes(), device.files() ...
//
// Every public member may be called from any thread.
#pragma once

#include "DeviceCore.h"
#include "FaultPlan.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace devsim {

class ExternalKermit;
class FrameReader;
class KermitReceiver;

class SimulatedDevice
{
public:
    enum class KermitPeer
    {
        Own,
        GKermit,
        CKermit
    };
    enum class LinkEvent
    {
        // About to hang up: the pty is still open. A listener that stands for the port (the test
        // bed) takes its node away now, so that nothing opens the pty while it goes.
        Leaving,
        HungUp,
        Back
    };
    using LinkListener = std::function<void(LinkEvent event, const std::string& slavePath)>;

    explicit SimulatedDevice(const DeviceOptions& options, Clock& clock = Clock::monotonic());
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Opens the pseudo-terminal and serves it until stop() or destruction.
    bool start();
    void stop();
    // The terminal the program opens; empty while the device is away.
    std::string slavePath() const;

    // The device vanishes (the pty is closed, so the program sees the hang-up) and comes back on
    // a new pty. A reboot does the same by itself after its delay. Each waits for the serving
    // thread at most kRequestLimitMs; past that it says on stderr what it waited for and returns
    // (comeBack() false), and the thread carries the request out when it gets to it.
    static constexpr int kRequestLimitMs = 30000;
    void hangUp();
    bool comeBack();
    // Called on the serving thread when the device hangs up or comes back by itself (a reboot,
    // a hang-up fault); not for hangUp() and comeBack(), whose caller knows already.
    void setLinkListener(LinkListener listener);

    void setValue(const ParamKey& key, const ParamValue& value);
    void removeValue(const ParamKey& key);
    std::optional<ParamValue> value(const ParamKey& key) const;
    void addFault(const Fault& fault);
    void clearFaults();
    static constexpr int kThrottleBaud = 230400;
    // Paces the line to `baud` at 11 bits a byte, both ways.
    void setThrottled(bool throttled, int baud = kThrottleBaud);
    // `window`: the sliding window C-Kermit offers; 0 leaves its own default.
    void setKermitPeer(KermitPeer peer, int window = 0);
    // The device falls silent (or speaks again): it goes on taking in what the line brings, but
    // nothing it would send reaches the line, framed answers and Kermit acknowledgements alike.
    void setMuted(bool muted);
    // Folder where received files are kept (made at construction, removed at destruction).
    std::string storeDir() const { return mStoreDir; }

    std::vector<WriteRecord> writes() const;
    std::vector<std::string> commands() const;
    std::vector<ReceivedFile> files() const;
    // Runs `f` on the device under its lock: options, store and records at one moment.
    void withCore(const std::function<void(DeviceCore&)>& f);
    // Waits until `condition` holds (checked after each request and tick), at most `timeoutMs`.
    bool waitFor(const std::function<bool(DeviceCore&)>& condition, int timeoutMs);
    // Waits until the device has taken in everything the program wrote and finished answering it
    // (late answers and delays included), at most `timeoutMs`.
    bool waitUntilIdle(int timeoutMs);

private:
    enum class Request
    {
        None,
        HangUp,
        ComeBack
    };
    void serve();
    void serveOnce();
    void runRequest();
    bool pendingRequest() const;
    bool stopping() const;
    bool openPty();
    void closePty();
    void notify(LinkEvent event);
    // The device hangs up by itself: Leaving, the pty closed, HungUp.
    void goAway();
    // Waits for the serving thread to carry out mRequest; false if it did not within the limit.
    bool awaitRequest(std::unique_lock<std::mutex>& lock, const char* what);
    void onFrameBytes(const uint8_t* data, size_t size);
    void answer(const Frame& request);
    void writeOut(const Bytes& bytes, int perByteMs = 0);
    // The line faults play on the device's own receiver only.
    void startKermit(int hangUpAfterPackets, const std::vector<Fault>& lineFaults);
    void onKermitBytes(const uint8_t* data, size_t size);
    bool writeToExternal(const uint8_t* data, size_t size);
    // On a throttled line: relays `line`, and what follows it on the line, paced byte by byte.
    void relayPacedToExternal(int master, Bytes line);
    void relayFromExternal();
    void finishKermit(bool success);
    void reboot(int delayMs);
    void drainBeforeHangUp();
    bool sleepInterruptibly(int ms);
    bool throttled() const;
    bool muted() const;
    double throttledByteUs() const;
    size_t readSize(size_t buffer) const;
    void pace(size_t bytes);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    // Reading a value first moves the device's behaviour to the present.
    mutable DeviceCore mCore;
    FaultPlan mFaults;
    LinkListener mListener;
    std::string mStoreDir;
    std::string mSlavePath;
    int mMaster = -1;
    int mSlave = -1;
    int mWake[2] = {-1, -1};
    std::thread mThread;
    bool mStopping = false;
    Request mRequest = Request::None;
    bool mRequestResult = false;
    bool mThrottled = false;
    double mThrottledByteUs = 11.0 * 1e6 / kThrottleBaud;
    KermitPeer mPeer = KermitPeer::Own;
    int mPeerWindow = 0;
    bool mMuted = false;

    // Serving-thread state.
    std::unique_ptr<FrameReader> mReader;
    std::unique_ptr<KermitReceiver> mReceiver;
    std::unique_ptr<ExternalKermit> mExternal;
    int64_t mLastInputMs = 0;
    int64_t mLastKermitMs = 0;
    // Line time before which the device reads nothing (StopReading).
    int64_t mReadingResumesMs = 0;
    int mKermitHangUpAfter = -1;
    bool mPendingReboot = false;
    // Input read and not yet dealt with (under mMutex).
    bool mBusy = false;
};

} // namespace devsim
