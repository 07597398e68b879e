#pragma once
// Drives the Kermit sender engine over a file descriptor (a pseudo-terminal or a socket) with
// callbacks of its own, so the engine can be tried against real receivers without the device
// link around it.

#include "KermitEngine.h"

#include <atomic>
#include <memory>
#include <string>

class FdKermitSender
{
public:
    struct Outcome
    {
        int result = eKermitFailed; // the engine's last result
        std::string message;        // why it failed, as the engine or the receiver said
        long bytesSent = 0;
        long fileSize = 0;
        KermitLinkParameters link{};
    };

    explicit FdKermitSender(int fd);
    ~FdKermitSender();

    void setTimeoutSeconds(int seconds) { mTimeoutSeconds = seconds; }
    void setRetryLimit(int retries) { mRetryLimit = retries; }
    void setPrefixAllControls(bool all) { mPrefixAll = all; }
    void setWindow(int window) { mWindow = window; }
    // Once set, the transfer is cancelled as the program's quit does it (see kermitQuit).
    void setCancel(const std::atomic<bool>* cancel) { mCancel = cancel; }

    // Sends one file, the name in its header packet being exactly path.
    Outcome send(const std::string& path);

    // Wire bytes written by the last send.
    long bytesWritten() const { return mBytesWritten; }

private:
    static int readPacket(KermitControl* k, unsigned char* buffer, int length);
    static int readWithin(KermitControl* k, unsigned char* buffer, int waitMs);
    int readUntil(KermitControl* k, unsigned char* buffer, long long deadlineMs, bool honourCancel);
    bool cancelled() const { return mCancel && *mCancel; }
    static int writeData(KermitControl* k, const unsigned char* bytes, int count);
    static int openFile(KermitControl* k, const unsigned char* name, int mode);
    static long fileInfo(KermitControl* k, const unsigned char* name, unsigned char* date, int size,
                         short* type, short mode);
    static int readFile(KermitControl* k);
    static int closeFile(KermitControl* k, unsigned char status, int mode);
    static FdKermitSender& self(KermitControl* k);
    int nextByte(long long deadlineMs, bool honourCancel);

    int mFd;
    int mTimeoutSeconds = 2;
    int mRetryLimit = 10;
    bool mPrefixAll = false;
    const std::atomic<bool>* mCancel = nullptr;
    int mWindow = kKermitMaxWindow;
    long mBytesWritten = 0;
    FILE* mFile = nullptr;
    unsigned char mInput[4096];
    unsigned char mReceived[4096];
    int mReceivedCount = 0;
    int mReceivedPosition = 0;
};
