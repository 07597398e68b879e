/*
 * Runs the Kermit engine's send loop over a raw descriptor. It supplies the I/O and file callbacks
 * that the engine calls through KermitControl, and each callback finds this object again through
 * the context pointer. send fills in the control block, initialises the engine and applies the
 * configured link settings. It then lets the engine transmit while it can and otherwise feeds it
 * packets read into receive slots. Incoming bytes pass through a 4096-byte buffer filled by poll
 * and read, and file data reaches the engine through mInput via stdio. A set cancel flag ends the
 * loop through kermitQuit.
 */
#include "FdKermitSender.h"

#include "KermitQuit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

FdKermitSender::FdKermitSender(int fd)
    : mFd(fd)
{}

FdKermitSender::~FdKermitSender()
{
    if (mFile)
        fclose(mFile);
}

FdKermitSender& FdKermitSender::self(KermitControl* k)
{
    return *static_cast<FdKermitSender*>(k->context);
}

// -2 when the deadline passed, or the cancel was set while honoured.
int FdKermitSender::nextByte(long long deadlineMs, bool honourCancel)
{
    while (mReceivedPosition >= mReceivedCount) {
        const long long left = deadlineMs - nowMs();
        if (left <= 0 || (honourCancel && cancelled()))
            return -2;
        struct pollfd p
        {
            mFd, POLLIN, 0
        };
        // Each poll waits at most 20 ms, so the deadline and the cancel flag are checked again
        // often; a poll that times out or fails just goes round again.
        if (poll(&p, 1, static_cast<int>(std::min(left, 20LL))) <= 0)
            continue;
        const ssize_t n = read(mFd, mReceived, sizeof mReceived);
        // End of stream or a read error gives -1, which readUntil passes up as a failed link
        // rather than a time-out.
        if (n <= 0)
            return -1;
        mReceivedCount = static_cast<int>(n);
        mReceivedPosition = 0;
    }
    return mReceived[mReceivedPosition++];
}

int FdKermitSender::readPacket(KermitControl* k, unsigned char* buffer, int)
{
    return self(k).readUntil(k, buffer, nowMs() + 1000LL * k->timeoutSeconds, true);
}

int FdKermitSender::readWithin(KermitControl* k, unsigned char* buffer, int waitMs)
{
    return self(k).readUntil(k, buffer, nowMs() + waitMs, false);
}

int FdKermitSender::readUntil(KermitControl* k, unsigned char* buffer, long long deadlineMs,
                              bool honourCancel)
{
    int stored = 0;
    bool inPacket = false;
    for (;;) {
        const int c = nextByte(deadlineMs, honourCancel);
        if (c == -1)
            return -1;
        if (c == -2)
            return 0;
        // A start-of-packet byte always restarts collection, so a partial packet interrupted by a
        // new one is thrown away; bytes before any start are skipped.
        if (c == k->startOfPacket) {
            inPacket = true;
            stored = 0;
        } else if (!inPacket) {
            continue;
        } else if (c == k->endOfLine || c == '\n') {
            buffer[stored] = 0;
            return stored;
        } else if (stored >= k->maxReceiveLength) {
            // An over-long packet is reported as 0, the same as a time-out.
            return 0;
        } else {
            buffer[stored++] = static_cast<unsigned char>(c);
        }
    }
}

int FdKermitSender::writeData(KermitControl* k, const unsigned char* bytes, int count)
{
    FdKermitSender& s = self(k);
    int done = 0;
    while (done < count) {
        // write may take fewer bytes than asked, so this loops until all are out; mBytesWritten
        // only grows by buffers written in full.
        const ssize_t n = write(s.mFd, bytes + done, count - done);
        if (n < 0)
            return -1;
        done += static_cast<int>(n);
    }
    s.mBytesWritten += count;
    return 0;
}

int FdKermitSender::openFile(KermitControl* k, const unsigned char* name, int mode)
{
    FdKermitSender& s = self(k);
    // Only reading is supported; the input cursor is reset so that the first readFile refills from
    // the file.
    if (mode != eKermitFileRead)
        return -1;
    s.mFile = fopen(reinterpret_cast<const char*>(name), "rb");
    if (!s.mFile)
        return -1;
    k->inputPosition = k->inputBuffer;
    k->inputCount = 0;
    return 0;
}

long FdKermitSender::fileInfo(KermitControl*, const unsigned char* name, unsigned char* date, int size,
                              short* type, short)
{
    struct stat st
    {};
    // The date needs 18 bytes: "YYYYMMDD HH:MM:SS" is 17 characters plus the terminator.
    if (!date || size < 18 || stat(reinterpret_cast<const char*>(name), &st) != 0)
        return -1;
    struct tm t
    {};
    localtime_r(&st.st_mtime, &t);
    std::snprintf(reinterpret_cast<char*>(date), size, "%04d%02d%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    *type = 1;
    return static_cast<long>(st.st_size);
}

int FdKermitSender::readFile(KermitControl* k)
{
    FdKermitSender& s = self(k);
    // mInput is refilled from the file once the engine has used it all; -1 tells the engine the
    // data has ended, or that no file is open.
    if (k->inputCount <= 0) {
        const size_t n = s.mFile ? fread(k->inputBuffer, 1, k->inputBufferLength, s.mFile) : 0;
        if (n == 0)
            return -1;
        k->inputCount = static_cast<int>(n);
        k->inputPosition = k->inputBuffer;
    }
    --k->inputCount;
    return *k->inputPosition++;
}

int FdKermitSender::closeFile(KermitControl* k, unsigned char, int)
{
    FdKermitSender& s = self(k);
    if (s.mFile) {
        fclose(s.mFile);
        s.mFile = nullptr;
    }
    return 0;
}

FdKermitSender::Outcome FdKermitSender::send(const std::string& path)
{
    auto k = std::make_unique<KermitControl>();
    auto r = std::make_unique<KermitResponse>();
    unsigned char name[kKermitNameSize] = {};
    // The path is copied as-is into the header name and cut at kKermitNameSize - 1 bytes if
    // longer; the file list ends with a null entry.
    std::snprintf(reinterpret_cast<char*>(name), sizeof name, "%s", path.c_str());
    unsigned char* files[2] = {name, nullptr};
    mBytesWritten = 0;

    k->remoteMode = 1;
    k->transferMode = 1;
    k->binary = 1;
    k->blockCheckType = 3;
    k->fileList = files;
    k->inputBuffer = mInput;
    k->inputBufferLength = sizeof mInput;
    k->readPacket = readPacket;
    k->writeData = writeData;
    k->openFile = openFile;
    k->fileInfo = fileInfo;
    k->readFile = readFile;
    k->closeFile = closeFile;
    k->context = this;

    Outcome outcome;
    int status = kermit(eKermitInit, k.get(), 0, 0, "", r.get());
    // The configured link settings are assigned after eKermitInit, so they override whatever the
    // init step put in those fields.
    k->timeoutSeconds = mTimeoutSeconds;
    k->retryLimit = mRetryLimit;
    k->prefixAllControls = mPrefixAll;
    k->windowSize = mWindow;
    if (status == eKermitRunning)
        status = kermit(eKermitSend, k.get(), 0, 0, "", r.get());
    while (status == eKermitRunning) {
        if (cancelled()) {
            kermitQuit(k.get(), r.get(), "User Quit", readWithin);
            status = eKermitFailed;
            break;
        }
        // While the engine still has something to send, it is called with eKermitContinue without
        // waiting for input.
        if (kermitReadyToSend(k.get())) {
            status = kermit(eKermitContinue, k.get(), 0, 0, "", r.get());
            continue;
        }
        short slot = -1;
        unsigned char* buffer = getrslot(k.get(), &slot);
        // If no receive slot is free, the pass counts as a zero-length read, the same as a
        // time-out.
        const int length = buffer ? readPacket(k.get(), buffer, kKermitReceiveSlotSize) : 0;
        // The slot is handed back whenever no packet filled it.
        if (length <= 0)
            freerslot(k.get(), slot);
        // A time-out cut short by the cancel flag skips the engine call, so the next pass reaches
        // kermitQuit.
        if (length == 0 && cancelled())
            continue;
        if (length < 0) {
            status = eKermitFailed;
            std::snprintf(reinterpret_cast<char*>(r->message), kKermitMessageSize, "read failed");
            break;
        }
        // Both a packet and a plain time-out (length 0) go to the engine as eKermitRun; for length
        // 0 the slot has already been freed.
        status = kermit(eKermitRun, k.get(), slot, length, "", r.get());
    }
    outcome.result = status;
    outcome.message = reinterpret_cast<const char*>(r->message);
    outcome.bytesSent = r->bytesSent;
    outcome.fileSize = r->fileSize;
    outcome.link = k->link;
    return outcome;
}
