/*
 * Runs one simulated device on a pseudo-terminal in a serving thread. Bytes from the program go to
 * the FrameReader, complete frames go to DeviceCore after any queued faults apply, and replies are
 * written back, paced when the line is throttled. A reply that starts a transfer switches the line
 * to a Kermit receiver, either KermitReceiver in-process or an external program relayed over its
 * own terminal, until finishKermit hands the files to the core. Other threads change core, faults
 * and line settings under mMutex, and ask for hang-up or come-back through mRequest, carried out
 * by the serving thread after a wake-pipe byte and signalled on mChanged.
 */
#include "SimulatedDevice.h"

#include "ExternalKermit.h"
#include "FrameReader.h"
#include "KermitReceiver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {

namespace {

// Unfinished frame bytes are discarded after this long without input.
constexpr int kPartialFrameMs = 1500;
// The own receiver's time-out packet goes out after this long without Kermit traffic; after
// kKermitGiveUpMs without any input the transfer is abandoned.
constexpr int kKermitRetryMs = 5000;
constexpr int kKermitGiveUpMs = 60000;
// Bound on waiting for the program to read the last bytes before a hang-up.
constexpr int kDrainLimitMs = 3000;
// A write that makes no progress for this long gives up on the rest.
constexpr int kStalledWriteMs = 2000;
// 11 bits a byte (start, 8 data, parity, stop).
constexpr double kBitsPerByte = 11.0;
// A throttled line reads what it carries in this many ms, but never fewer than kPacedReadMin
// bytes.
constexpr int kPacedReadMs = 50;
constexpr size_t kPacedReadMin = 64;
// What a throttled line hands the external receiver at once while it stays busy.
constexpr size_t kRelaySliceBytes = 64;

// mkdtemp replaces the XXXXXX in place; an empty result means no store directory, and the
// destructor then removes nothing.
std::string makeStoreDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-devsim-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

// Line timing (time-outs, pacing, the reboot) follows real time even when the device's own
// behaviour runs on a test's clock.
int64_t lineNow()
{
    return Clock::monotonic().nowMs();
}

// The parameter a request names, for the faults that pick one.
uint32_t requestParamNumber(const Frame& request)
{
    // Only the by-number get and set carry a parameter number, in their first payload word; other
    // requests give 0.
    return request.type == "PGID" || request.type == "PSID" ? FrameCodec::word(request.payload, 0) : 0;
}

std::string requestParamName(const Frame& request)
{
    // By-name requests carry the name up to the first zero byte, or the whole payload when there
    // is none.
    if (request.type != "PGNM" && request.type != "PSNM") {
        return {};
    }
    const auto end = std::find(request.payload.begin(), request.payload.end(), uint8_t(0));
    return std::string(request.payload.begin(), end);
}

void sleepMs(int ms)
{
    if (ms > 0) {
        usleep(useconds_t(ms) * 1000);
    }
}

} // namespace

SimulatedDevice::SimulatedDevice(const DeviceOptions& options, Clock& clock)
    : mCore(options, clock)
    , mStoreDir(makeStoreDir())
    , mReader(std::make_unique<FrameReader>(true))
{
    // Both ends non-blocking: the drain loop in serveOnce stops once the pipe is empty and a
    // wake-up write does not block. On failure both are -1, which poll ignores.
    if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        mWake[0] = mWake[1] = -1;
    }
}

SimulatedDevice::~SimulatedDevice()
{
    // The thread is joined before the terminal and the pipe are closed, so it never uses a closed
    // descriptor.
    stop();
    closePty();
    for (int fd : mWake) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!mStoreDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(mStoreDir, ignored);
    }
}

bool SimulatedDevice::start()
{
    if (mThread.joinable()) {
        return true;
    }
    {
        std::lock_guard lock(mMutex);
        // A device hung up before start gets a fresh terminal here.
        if (mMaster < 0 && !openPty()) {
            return false;
        }
        mStopping = false;
    }
    mThread = std::thread([this] { serve(); });
    return true;
}

void SimulatedDevice::stop()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    // Wakes the serving thread's poll now rather than after its 20 ms time-out.
    if (mWake[1] >= 0) {
        (void)!write(mWake[1], "s", 1);
    }
    if (mThread.joinable()) {
        mThread.join();
    }
    // Reset only after the join, when no thread can be relaying through it.
    mExternal.reset();
}

std::string SimulatedDevice::slavePath() const
{
    std::lock_guard lock(mMutex);
    return mSlavePath;
}

bool SimulatedDevice::openPty()
{
    termios raw{};
    cfmakeraw(&raw);
    // Raw bytes at 230400 baud, so frames pass through unchanged.
    cfsetspeed(&raw, B230400);
    char name[128] = {};
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Non-blocking master: writeOut's EAGAIN handling depends on writes not blocking.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    mMaster = master;
    // Holding the slave open keeps the master readable while the program closes and reopens it.
    mSlave = slave;
    mSlavePath = name;
    // A new terminal starts with no partial frame.
    mReader->reset();
    return true;
}

void SimulatedDevice::closePty()
{
    if (mMaster >= 0) {
        close(mMaster);
        mMaster = -1;
    }
    if (mSlave >= 0) {
        close(mSlave);
        mSlave = -1;
    }
    mSlavePath.clear();
}

void SimulatedDevice::hangUp()
{
    std::unique_lock lock(mMutex);
    // Without a serving thread the caller closes the terminal itself; the listener is told nothing
    // in either case.
    if (!mThread.joinable()) {
        closePty();
        return;
    }
    // One request at a time: an earlier one still queued is waited for first, and if it does not
    // finish in time this request is not made.
    if (mRequest != Request::None && !awaitRequest(lock, "an earlier request")) {
        return;
    }
    mRequest = Request::HangUp;
    // The lock is dropped around the wake write and awaitRequest releases it while waiting, so the
    // serving thread can take it to carry the request out.
    lock.unlock();
    (void)!write(mWake[1], "h", 1);
    lock.lock();
    // On a time-out the request stays queued and the serving thread still carries it out later.
    awaitRequest(lock, "the hang-up");
}

bool SimulatedDevice::comeBack()
{
    std::unique_lock lock(mMutex);
    if (!mThread.joinable()) {
        // True when the terminal is already open or could be reopened.
        return mMaster >= 0 || openPty();
    }
    if (mRequest != Request::None && !awaitRequest(lock, "an earlier request")) {
        return false;
    }
    mRequest = Request::ComeBack;
    lock.unlock();
    (void)!write(mWake[1], "c", 1);
    lock.lock();
    // mRequestResult is set by runRequest on the serving thread.
    return awaitRequest(lock, "the come-back") && mRequestResult;
}

bool SimulatedDevice::awaitRequest(std::unique_lock<std::mutex>& lock, const char* what)
{
    // Waits up to kRequestLimitMs for runRequest to clear mRequest and signal mChanged.
    if (mChanged.wait_for(lock, std::chrono::milliseconds(kRequestLimitMs),
                          [this] { return mRequest == Request::None; })) {
        return true;
    }
    std::fprintf(stderr,
                 "SimulatedDevice: the serving thread did not carry out %s within %d ms; it follows when "
                 "the thread gets to it\n",
                 what, kRequestLimitMs);
    return false;
}

// Runs on the serving thread, from serveOnce or from the wait in sleepInterruptibly.
void SimulatedDevice::runRequest()
{
    std::lock_guard lock(mMutex);
    if (mRequest == Request::HangUp) {
        // A hang-up also ends any transfer in progress without recording its files.
        mReceiver.reset();
        mExternal.reset();
        closePty();
        mRequestResult = true;
    } else if (mRequest == Request::ComeBack) {
        mRequestResult = mMaster >= 0 || openPty();
    }
    // Cleared and signalled whatever the request was, so a waiting awaitRequest returns.
    mRequest = Request::None;
    mChanged.notify_all();
}

bool SimulatedDevice::stopping() const
{
    std::lock_guard lock(mMutex);
    return mStopping;
}

bool SimulatedDevice::pendingRequest() const
{
    std::lock_guard lock(mMutex);
    return mRequest != Request::None;
}

void SimulatedDevice::setLinkListener(LinkListener listener)
{
    std::lock_guard lock(mMutex);
    mListener = std::move(listener);
}

// The listener and path are copied under the lock and the call is made without it, so a listener
// may call back into the device.
void SimulatedDevice::notify(LinkEvent event)
{
    LinkListener listener;
    std::string path;
    {
        std::lock_guard lock(mMutex);
        listener = mListener;
        path = mSlavePath;
    }
    if (listener) {
        listener(event, path);
    }
}

// Leaving still carries the terminal path; HungUp comes after closePty has cleared it, so it
// carries an empty one.
void SimulatedDevice::goAway()
{
    notify(LinkEvent::Leaving);
    {
        std::lock_guard lock(mMutex);
        closePty();
    }
    notify(LinkEvent::HungUp);
}

void SimulatedDevice::setValue(const ParamKey& key, const ParamValue& value)
{
    std::lock_guard lock(mMutex);
    // define, not set: the parameter is created, or its type changed, as needed.
    mCore.store().define(key, value);
}

void SimulatedDevice::removeValue(const ParamKey& key)
{
    std::lock_guard lock(mMutex);
    mCore.store().remove(key);
}

std::optional<ParamValue> SimulatedDevice::value(const ParamKey& key) const
{
    std::lock_guard lock(mMutex);
    // Ticks first so time-driven core state is current when read.
    mCore.tick();
    return mCore.store().get(key);
}

void SimulatedDevice::addFault(const Fault& fault)
{
    std::lock_guard lock(mMutex);
    mFaults.add(fault);
}

void SimulatedDevice::clearFaults()
{
    std::lock_guard lock(mMutex);
    mFaults.clear();
}

void SimulatedDevice::setThrottled(bool throttled, int baud)
{
    std::lock_guard lock(mMutex);
    mThrottled = throttled;
    // Microseconds one byte takes on the line: 9600 baud gives 11e6 / 9600, about 1146 µs; a baud
    // of 0 or less uses kThrottleBaud.
    mThrottledByteUs = kBitsPerByte * 1e6 / double(baud > 0 ? baud : kThrottleBaud);
}

void SimulatedDevice::setMuted(bool muted)
{
    std::lock_guard lock(mMutex);
    mMuted = muted;
}

bool SimulatedDevice::muted() const
{
    std::lock_guard lock(mMutex);
    return mMuted;
}

// Takes effect when the next transfer starts.
void SimulatedDevice::setKermitPeer(KermitPeer peer, int window)
{
    std::lock_guard lock(mMutex);
    mPeer = peer;
    mPeerWindow = window;
}

std::vector<WriteRecord> SimulatedDevice::writes() const
{
    std::lock_guard lock(mMutex);
    return mCore.writes();
}

std::vector<std::string> SimulatedDevice::commands() const
{
    std::lock_guard lock(mMutex);
    return mCore.commands();
}

std::vector<ReceivedFile> SimulatedDevice::files() const
{
    std::lock_guard lock(mMutex);
    return mCore.files();
}

// Runs f under the lock, then wakes waitFor so it checks its condition again.
void SimulatedDevice::withCore(const std::function<void(DeviceCore&)>& f)
{
    std::lock_guard lock(mMutex);
    f(mCore);
    mChanged.notify_all();
}

// condition runs with the lock held, so it must not call this device's locking methods.
bool SimulatedDevice::waitFor(const std::function<bool(DeviceCore&)>& condition, int timeoutMs)
{
    std::unique_lock lock(mMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        mCore.tick();
        if (condition(mCore)) {
            return true;
        }
        // Wakes on every mChanged signal and at least every 20 ms, ticking the core each time; at
        // the deadline the condition gets one last check.
        if (mChanged.wait_until(
                lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            mCore.tick();
            return condition(mCore);
        }
    }
}

bool SimulatedDevice::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(mMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int unread = 0;
        // Idle means no input being handled and nothing the program wrote still unread on the
        // master; a closed terminal counts as idle, a failing FIONREAD as busy.
        if (!mBusy && (mMaster < 0 || (ioctl(mMaster, FIONREAD, &unread) == 0 && unread == 0))) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        mChanged.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void SimulatedDevice::serve()
{
    // Each pass blocks at most 20 ms in poll, so a stop is seen soon.
    while (!stopping()) {
        serveOnce();
    }
}

void SimulatedDevice::serveOnce()
{
    // Copied under the lock; while the thread serves, only this thread closes the terminal.
    int master = -1;
    {
        std::lock_guard lock(mMutex);
        master = mMaster;
    }
    // While a StopReading fault lasts the master is polled for nothing, so the program's bytes
    // wait in the terminal.
    const bool reading = lineNow() >= mReadingResumesMs;
    pollfd fds[3] = {{mWake[0], POLLIN, 0}, {master, short(reading ? POLLIN : 0), 0}, {-1, POLLIN, 0}};
    if (mExternal) {
        fds[2].fd = mExternal->fd();
    }
    poll(fds, 3, 20);
    if (fds[0].revents & POLLIN) {
        char drain[64];
        // Drains every wake byte so the next poll does not return at once.
        while (read(mWake[0], drain, sizeof drain) > 0) {
        }
        // A request is carried out alone; the rest of the work waits for the next pass.
        if (pendingRequest()) {
            runRequest();
            return;
        }
    }
    // The external receiver's output goes back first; POLLHUP also triggers a relay.
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
        relayFromExternal();
    }
    if (master >= 0 && (fds[1].revents & POLLIN)) {
        {
            std::lock_guard lock(mMutex);
            // mBusy keeps waitUntilIdle from reporting idle between this read and the reply.
            mBusy = true;
        }
        uint8_t buffer[4096];
        // When throttled, readSize limits the read to what the line carries in kPacedReadMs.
        const ssize_t n = read(master, buffer, readSize(sizeof buffer));
        if (n > 0) {
            // Any input restarts the partial-frame and give-up clocks.
            mLastInputMs = lineNow();
            // An external receiver on a throttled line gets the bytes on the line's own timing;
            // otherwise the read is paced as a whole and handed on.
            if (mExternal && throttled()) {
                relayPacedToExternal(master, Bytes(buffer, buffer + n));
            } else {
                pace(size_t(n));
                if (mReceiver || mExternal) {
                    onKermitBytes(buffer, size_t(n));
                } else {
                    onFrameBytes(buffer, size_t(n));
                }
            }
        }
    }
    {
        std::lock_guard lock(mMutex);
        mBusy = false;
    }
    const int64_t now = lineNow();
    // Drops a frame left half-received, so stale bytes are not joined to the next request.
    if (mReader->inFrame() && now - mLastInputMs > kPartialFrameMs) {
        mReader->reset();
    }
    // Own receiver only: after kKermitRetryMs without Kermit traffic it sends its time-out packet,
    // and after kKermitGiveUpMs without any input it is abandoned and its files recorded.
    if (mReceiver && now - mLastKermitMs > kKermitRetryMs) {
        if (now - mLastInputMs > kKermitGiveUpMs) {
            mReceiver->abandon();
            finishKermit(false);
        } else {
            writeOut(mReceiver->timeout());
            mLastKermitMs = now;
        }
    }
    if (mExternal) {
        bool succeeded = false;
        if (mExternal->finished(succeeded)) {
            // Output the program wrote before ending is passed on before the transfer is finished.
            relayFromExternal();
            finishKermit(succeeded);
        }
    }
    // The reboot runs here, after answer has written the reply that asked for it.
    if (mPendingReboot) {
        mPendingReboot = false;
        int delay = 0;
        {
            std::lock_guard lock(mMutex);
            delay = mCore.options().update.rebootDelayMs;
        }
        reboot(delay);
    }
    std::lock_guard lock(mMutex);
    // Every pass ticks the core and signals mChanged, so waitFor rechecks even without a change.
    mCore.tick();
    mChanged.notify_all();
}

bool SimulatedDevice::throttled() const
{
    std::lock_guard lock(mMutex);
    return mThrottled;
}

double SimulatedDevice::throttledByteUs() const
{
    std::lock_guard lock(mMutex);
    return mThrottledByteUs;
}

// A paced line takes what the line carries in kPacedReadMs at a time, as a receive FIFO does: the
// writer sees room as the line drains, not once per buffer.
size_t SimulatedDevice::readSize(size_t buffer) const
{
    if (!throttled()) {
        return buffer;
    }
    // 9600 baud: 50 000 / 1146 gives 43, raised to kPacedReadMin 64; 115200 baud: 50 000 / 95.5
    // gives 523.
    return std::clamp(size_t(kPacedReadMs * 1000.0 / throttledByteUs()), kPacedReadMin, buffer);
}

void SimulatedDevice::pace(size_t bytes)
{
    if (throttled()) {
        // Sleeps the line time of the bytes: 64 bytes at 9600 baud take about 73 ms.
        usleep(useconds_t(double(bytes) * throttledByteUs()));
    }
}

void SimulatedDevice::onFrameBytes(const uint8_t* data, size_t size)
{
    mReader->push(data, size);
    FrameReader::Item item;
    // Stops answering frames once a reply has started a transfer; finishKermit resets the reader
    // afterwards.
    while (mReader->next(item) && !mReceiver && !mExternal) {
        switch (item.result) {
        case FrameReader::Result::Frame:
            answer(item.frame);
            break;
        case FrameReader::Result::BadCrc:
            // A damaged frame is answered with a NACK carrying the refusal tag for its error.
            writeOut(FrameCodec::encode("NACK", DeviceCore::refusal("INVLDCRC").payload));
            break;
        case FrameReader::Result::TooShort:
            writeOut(FrameCodec::encode("NACK", DeviceCore::refusal("PYLLSHRT").payload));
            break;
        case FrameReader::Result::TooLong:
            writeOut(FrameCodec::encode("NACK", DeviceCore::refusal("PYLLLONG").payload));
            break;
        }
    }
}

void SimulatedDevice::answer(const Frame& request)
{
    std::vector<Fault> faults;
    DeviceCore::Reply reply;
    {
        std::lock_guard lock(mMutex);
        // Faults matching this request's type and parameter are taken out of the list.
        faults = mFaults.take(request.type, requestParamNumber(request), requestParamName(request));
        auto has = [&faults](FaultKind kind) {
            return std::any_of(faults.begin(), faults.end(),
                               [kind](const Fault& f) { return f.kind == kind; });
        };
        // A silenced request gets no reply and reaches the core only as an unhandled request.
        if (has(FaultKind::Silence)) {
            mCore.noteUnhandled(request.type);
            return;
        }
        auto refusal = std::find_if(faults.begin(), faults.end(),
                                    [](const Fault& f) { return f.kind == FaultKind::Refuse; });
        // With Refuse faults the first one's tag is sent and the core never handles the request,
        // so no state changes and no action follows.
        if (refusal != faults.end()) {
            mCore.noteUnhandled(request.type);
            reply.answer = DeviceCore::refusal(refusal->tag);
        } else {
            reply = mCore.handle(request);
        }
        // The lock is released before the line faults below, so a delay or slow reply never holds
        // it.
        mChanged.notify_all();
    }
    // The core may have no answer for a request; then nothing is written.
    if (!reply.answer) {
        return;
    }
    Frame& frame = *reply.answer;
    bool badCrc = false;
    int slowMs = 0;
    bool hangUpMidFrame = false;
    int transferHangUp = -1;
    int stopReadingMs = 0;
    std::vector<Fault> lineFaults;
    for (const Fault& fault : faults) {
        switch (fault.kind) {
        case FaultKind::Delay:
            // Delay and Garbage act in fault-list order, before the reply is written; hang-up and
            // come-back requests are carried out during a delay.
            sleepInterruptibly(fault.ms);
            break;
        case FaultKind::Garbage:
            writeOut(fault.bytes);
            break;
        case FaultKind::BadCrc:
            badCrc = true;
            break;
        case FaultKind::WrongEchoId:
            if (frame.payload.size() >= 4) {
                // Flips the lowest bit of payload byte 3.
                frame.payload[3] ^= 0x01;
            }
            break;
        case FaultKind::WrongValueType:
            if (frame.type == "PIDC" && frame.payload.size() >= 12) {
                frame.payload[11] = 7;
            }
            break;
        case FaultKind::Slow:
            slowMs = fault.ms;
            break;
        case FaultKind::HangUpMidFrame:
            hangUpMidFrame = true;
            break;
        case FaultKind::HangUpMidTransfer:
            transferHangUp = fault.packets;
            break;
        case FaultKind::StopReading:
            stopReadingMs = fault.ms;
            break;
        case FaultKind::DropKermitData:
        case FaultKind::DamageKermitData:
        case FaultKind::DropKermitAck:
        case FaultKind::DropKermitAcksOf:
            lineFaults.push_back(fault);
            break;
        case FaultKind::Silence:
        case FaultKind::Refuse:
            break;
        }
    }
    // Encoded once, after every fault that changes the frame.
    const Bytes bytes = badCrc ? FrameCodec::encodeWithBadCrc(frame.type, frame.payload)
                               : FrameCodec::encode(frame.type, frame.payload);
    if (hangUpMidFrame) {
        // Sends the first half, rounded down (10 of 21 bytes), then hangs up; any action the reply
        // carried is dropped.
        writeOut(Bytes(bytes.begin(), bytes.begin() + long(bytes.size() / 2)));
        drainBeforeHangUp();
        goAway();
        return;
    }
    writeOut(bytes, slowMs);
    if (stopReadingMs > 0) {
        // Reading stops only after the reply has been written.
        mReadingResumesMs = lineNow() + stopReadingMs;
    }
    // The transfer starts after the reply that announced it has gone out.
    if (reply.action == DeviceCore::Action::StartKermit) {
        startKermit(transferHangUp, lineFaults);
    } else if (reply.action == DeviceCore::Action::Reboot) {
        // Deferred to the end of serveOnce.
        mPendingReboot = true;
    }
}

void SimulatedDevice::writeOut(const Bytes& bytes, int perByteMs)
{
    bool throttled = false;
    double byteUs = 0;
    int master = -1;
    {
        std::lock_guard lock(mMutex);
        throttled = mThrottled;
        byteUs = mThrottledByteUs;
        master = mMaster;
    }
    if (master < 0) {
        return;
    }
    const size_t chunk = perByteMs > 0 ? 1 : (throttled ? 32 : bytes.size());
    size_t done = 0;
    int64_t lastProgress = lineNow();
    while (done < bytes.size()) {
        // A hang-up asked for meanwhile cuts the rest off, as pulling the cable would; so does
        // falling silent.
        if (pendingRequest() || muted()) {
            return;
        }
        const size_t n = std::min(chunk, bytes.size() - done);
        const ssize_t written = write(master, bytes.data() + done, n);
        if (written < 0) {
            // Nobody reads the other end: a real line would drop the rest too.
            if ((errno != EAGAIN && errno != EINTR) || lineNow() - lastProgress > kStalledWriteMs ||
                stopping()) {
                return;
            }
            // The buffer is full: wait up to 50 ms for room and try again.
            pollfd out{master, POLLOUT, 0};
            poll(&out, 1, 50);
            continue;
        }
        lastProgress = lineNow();
        done += size_t(written);
        if (perByteMs > 0) {
            sleepMs(perByteMs);
        } else if (throttled) {
            // 32 bytes at 9600 baud: a sleep of about 37 ms.
            usleep(useconds_t(double(written) * byteUs));
        }
    }
}

void SimulatedDevice::startKermit(int hangUpAfterPackets, const std::vector<Fault>& lineFaults)
{
    // Peer and window are read once, so a setKermitPeer during a transfer affects only the next
    // one.
    KermitPeer peer = KermitPeer::Own;
    int window = 0;
    {
        std::lock_guard lock(mMutex);
        peer = mPeer;
        window = mPeerWindow;
    }
    mKermitHangUpAfter = hangUpAfterPackets;
    // Both clocks start now, so the retry and give-up times count from the transfer's start.
    mLastKermitMs = lineNow();
    mLastInputMs = mLastKermitMs;
    if (peer == KermitPeer::Own) {
        // Only the own receiver gets the line faults; the packet count for a mid-transfer hang-up
        // is likewise checked only for it, in onKermitBytes.
        mReceiver = std::make_unique<KermitReceiver>(mStoreDir, lineFaults);
        return;
    }
    mExternal = std::make_unique<ExternalKermit>(
        peer == KermitPeer::GKermit ? ExternalKermit::Program::GKermit : ExternalKermit::Program::CKermit,
        mStoreDir, window);
    // An external program that fails to start falls back to the own receiver.
    if (!mExternal->start()) {
        mExternal.reset();
        mReceiver = std::make_unique<KermitReceiver>(mStoreDir, lineFaults);
    }
}

bool SimulatedDevice::writeToExternal(const uint8_t* data, size_t size)
{
    // The receiver's pty is non-blocking: a receiver that stops reading holds the line no longer
    // than a real one would, and a hang-up or stop asked for meanwhile is not held up.
    size_t done = 0;
    int64_t lastProgress = lineNow();
    while (done < size) {
        const ssize_t n = write(mExternal->fd(), data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            lastProgress = lineNow();
            continue;
        }
        // Gives up on a hard error, kStalledWriteMs without progress, a stop or a pending request,
        // returning false with the rest unwritten.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || lineNow() - lastProgress > kStalledWriteMs ||
            stopping() || pendingRequest()) {
            return false;
        }
        pollfd out{mExternal->fd(), POLLOUT, 0};
        poll(&out, 1, 20);
    }
    return true;
}

void SimulatedDevice::relayPacedToExternal(int master, Bytes line)
{
    // The receiver gets the bytes when the paced line would bring them, a slice at a time like a
    // receive FIFO, and the rest as soon as the line falls idle; what the sender writes meanwhile
    // queues right behind. So a packet that follows another closely reaches the receiver in the
    // same read, as on a real line, and a receiver that clears its input after a packet loses it.
    // The receiver's answers go back while the line is busy.
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const double byteUs = throttledByteUs();
    size_t delivered = 0;
    // Ends early on a stop, a pending request or a failed write, leaving the rest undelivered.
    while (delivered < line.size() && mExternal && !stopping() && !pendingRequest()) {
        pollfd in{master, POLLIN, 0};
        if (poll(&in, 1, 0) > 0 && (in.revents & POLLIN)) {
            uint8_t buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                // Bytes arriving meanwhile join the tail of the same delivery.
                line.insert(line.end(), buffer, buffer + n);
                mLastInputMs = lineNow();
            }
        }
        const double elapsedUs = double(duration_cast<microseconds>(steady_clock::now() - start).count());
        // Bytes the line would have carried by now: at 1146 µs a byte, 64 are due after about 73
        // ms.
        const size_t due = std::min(line.size(), size_t(elapsedUs / byteUs));
        // Writes once a full slice is due, or the remainder once everything is due.
        if (due - delivered >= kRelaySliceBytes || (due == line.size() && due > delivered)) {
            if (!writeToExternal(line.data() + delivered, due - delivered)) {
                return;
            }
            delivered = due;
        }
        // The receiver's answers go back on every pass, not only after delivery ends.
        relayFromExternal();
        if (delivered < line.size()) {
            usleep(200);
        }
    }
}

void SimulatedDevice::onKermitBytes(const uint8_t* data, size_t size)
{
    if (mExternal) {
        // For the external program no packet count or completion check is made here; serveOnce
        // finishes the transfer when the program ends.
        writeToExternal(data, size);
        return;
    }
    // The receiver's answers to these bytes go straight back on the line.
    writeOut(mReceiver->feed(data, size));
    mLastKermitMs = lineNow();
    // A HangUpMidTransfer fault hangs up once the receiver has seen that many packets; the files
    // it holds so far are recorded.
    if (mKermitHangUpAfter >= 0 && mReceiver->packets() >= mKermitHangUpAfter) {
        mReceiver->abandon();
        finishKermit(false);
        drainBeforeHangUp();
        goAway();
        return;
    }
    if (mReceiver->done() || mReceiver->failed()) {
        finishKermit(mReceiver->done());
    }
}

void SimulatedDevice::relayFromExternal()
{
    if (!mExternal) {
        return;
    }
    uint8_t buffer[4096];
    while (true) {
        pollfd in{mExternal->fd(), POLLIN, 0};
        // Reads only what is ready now, without waiting, until the program has nothing more.
        if (poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN)) {
            return;
        }
        const ssize_t n = read(mExternal->fd(), buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        // Each chunk goes through writeOut, so throttling, muting and pending hang-ups apply to
        // it.
        writeOut(Bytes(buffer, buffer + n));
    }
}

void SimulatedDevice::finishKermit(bool success)
{
    std::vector<ReceivedFile> received;
    if (mReceiver) {
        received = mReceiver->files();
        mReceiver.reset();
    } else if (mExternal) {
        ReceivedFile file = mExternal->result();
        // The external file counts as complete only if the program also succeeded.
        file.complete = file.complete && success;
        received.push_back(file);
        mExternal.reset();
    }
    std::lock_guard lock(mMutex);
    for (const ReceivedFile& file : received) {
        mCore.fileReceived(file);
    }
    // Reset so bytes left from the transfer are not taken for the start of a frame.
    mReader->reset();
    mChanged.notify_all();
}

bool SimulatedDevice::sleepInterruptibly(int ms)
{
    // Returns false only on a stop; hang-up and come-back requests are carried out during the
    // wait.
    const int64_t end = lineNow() + ms;
    while (lineNow() < end) {
        if (stopping()) {
            return false;
        }
        pollfd wake{mWake[0], POLLIN, 0};
        // Wakes at least every 20 ms, sooner on a wake byte.
        poll(&wake, 1, int(std::min<int64_t>(20, end - lineNow())));
        if (pendingRequest()) {
            runRequest();
        }
    }
    return true;
}

void SimulatedDevice::drainBeforeHangUp()
{
    // A hang-up discards what the program has not read yet. What the device sent before it went
    // had left the device, so wait (a bounded time) until the other side has read it. Written
    // bytes reach the terminal's input queue a moment later, so the queue must stay empty a while.
    const int64_t end = lineNow() + kDrainLimitMs;
    int emptyChecks = 0;
    while (lineNow() < end && !stopping() && emptyChecks < 5) {
        sleepMs(10);
        int unread = 0;
        {
            std::lock_guard lock(mMutex);
            // FIONREAD on the slave gives what the device wrote that the program has not read; a
            // closed terminal ends the wait.
            if (mSlave < 0 || ioctl(mSlave, FIONREAD, &unread) != 0) {
                return;
            }
        }
        // Five empty checks in a row, about 50 ms, count as drained; any unread byte restarts the
        // count.
        emptyChecks = unread == 0 ? emptyChecks + 1 : 0;
    }
}

void SimulatedDevice::reboot(int delayMs)
{
    // The program reads what was sent, the link goes away with its events, the delay passes, then
    // the core restarts on a fresh terminal.
    drainBeforeHangUp();
    goAway();
    // A stop during the delay leaves the device hung up.
    if (!sleepInterruptibly(delayMs)) {
        return;
    }
    bool back = false;
    {
        std::lock_guard lock(mMutex);
        mCore.rebooted();
        // The reopened terminal may have a different path; Back carries the new one.
        back = openPty();
        mChanged.notify_all();
    }
    // If the terminal cannot be reopened no Back event is sent.
    if (back) {
        notify(LinkEvent::Back);
    }
}

} // namespace devsim
