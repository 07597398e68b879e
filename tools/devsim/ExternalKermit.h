// A Debian Kermit program (gkermit or C-Kermit) as the device's receiver. It runs on a pseudo-
// terminal of its own, so it sees a terminal, and the device relays the line to it. The file is
// received under a fixed name in the device's folder, never under the path the sender names.
#pragma once

#include "DeviceCore.h"

#include <sys/types.h>

namespace devsim {

class ExternalKermit
{
public:
    enum class Program
    {
        GKermit,
        CKermit
    };

    // `window`: the sliding window C-Kermit offers (1 to 31); 0 leaves its own default.
    ExternalKermit(Program program, std::string storeDir, int window = 0);
    ~ExternalKermit();
    ExternalKermit(const ExternalKermit&) = delete;
    ExternalKermit& operator=(const ExternalKermit&) = delete;

    bool start();
    // The relay end: what the line brings is written here, what is read here goes to the line.
    int fd() const { return mFd; }
    // True once the program has ended; `succeeded` tells whether it received a file.
    bool finished(bool& succeeded);
    // Ends the program within about kLineGoneGraceMs + kTermGraceMs: the line closed, SIGTERM,
    // then SIGKILL.
    void stop();
    static constexpr int kLineGoneGraceMs = 500;
    static constexpr int kTermGraceMs = 1000;
    ReceivedFile result() const;

private:
    Program mProgram;
    std::string mStoreDir;
    std::string mAsName;
    int mWindow;
    int mFd = -1;
    pid_t mPid = -1;
};

} // namespace devsim
