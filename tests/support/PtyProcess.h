#pragma once
// A program run on the slave side of a fresh pseudo-terminal, as if the terminal were its serial
// line; the test talks to it through the master side. The program is killed and reaped when the
// object goes, if it has not ended by then.

#include <string>
#include <vector>

class PtyProcess
{
public:
    PtyProcess() = default;
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Starts program with arguments in directory; false when the terminal or the process fails.
    bool start(const std::vector<std::string>& argv, const std::string& directory);
    int masterFd() const { return mMaster; }
    // Waits up to timeoutMs for the program to end; its exit status, or -1 (still running: killed).
    int waitForExit(int timeoutMs);
    // Everything the program wrote that nobody read, for failure messages.
    std::string drain();

private:
    void stop();
    int mMaster = -1;
    int mPid = -1;
};
