/*
 * Runs the receiver on one end of a Unix socket pair and leaves the other end as the line for a
 * sender or relay. The thread polls, feeds incoming bytes to the receiver under mMutex, writes its
 * answers back outside the lock, and on silence asks the receiver to time out; waitForExit and
 * received read the receiver under the same lock.
 */
#include "SimulatedKermitPeer.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SimulatedKermitPeer::SimulatedKermitPeer(const std::string& storeDir, bool nakAhead, int silenceMs)
    : mReceiver(storeDir)
    , mSilenceMs(silenceMs)
{
    mReceiver.setNakAhead(nakAhead);
}

SimulatedKermitPeer::~SimulatedKermitPeer()
{
    // The thread sees the stop within one poll period, and the descriptors are closed only after
    // it has been joined.
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    for (int fd : mLine) {
        if (fd >= 0)
            close(fd);
    }
}

bool SimulatedKermitPeer::start()
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, mLine) != 0)
        return false;
    mThread = std::thread([this] { run(); });
    return true;
}

void SimulatedKermitPeer::run()
{
    // Short polls, so that a stop is seen soon; the silence is measured across them.
    constexpr int kPollMs = 20;
    auto lastInput = std::chrono::steady_clock::now();
    while (!mStop) {
        pollfd in{mLine[1], POLLIN, 0};
        const int ready = poll(&in, 1, kPollMs);
        devsim::Bytes answer;
        {
            std::lock_guard lock(mMutex);
            if (ready > 0) {
                uint8_t buffer[4096];
                const ssize_t n = read(mLine[1], buffer, sizeof buffer);
                // End of file or a read error ends the peer, as a closed line would.
                if (n <= 0)
                    break;
                answer = mReceiver.feed(buffer, size_t(n));
                lastInput = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastInput > std::chrono::milliseconds(mSilenceMs)) {
                answer = mReceiver.timeout();
                lastInput = std::chrono::steady_clock::now();
            }
        }
        // Written without the lock, so waitForExit and received are not held up by a slow line.
        for (size_t done = 0; done < answer.size();) {
            const ssize_t n = write(mLine[1], answer.data() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        std::lock_guard lock(mMutex);
        if (mReceiver.done() || mReceiver.failed())
            break;
    }
    // As a program that ends: the line goes with it.
    shutdown(mLine[1], SHUT_RDWR);
    std::lock_guard lock(mMutex);
    mEnded.notify_all();
}

int SimulatedKermitPeer::waitForExit(int timeoutMs)
{
    std::unique_lock lock(mMutex);
    mEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return mReceiver.done() || mReceiver.failed(); });
    return mReceiver.done() ? 0 : mReceiver.failed() ? 1 : -1;
}

devsim::Bytes SimulatedKermitPeer::received() const
{
    std::lock_guard lock(mMutex);
    for (const devsim::ReceivedFile& file : mReceiver.files()) {
        if (file.complete)
            return file.content;
    }
    return {};
}
