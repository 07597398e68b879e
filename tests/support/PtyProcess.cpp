/*
 * Spawns a program on a pseudo-terminal through devsim::SpawnOnPty and keeps its pid and master
 * descriptor; waitForExit polls for the end, drain reads what is left, and stop kills, reaps and
 * closes, resetting each field so nothing is released twice.
 */
#include "PtyProcess.h"

#include "PtySpawn.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

PtyProcess::~PtyProcess()
{
    stop();
}

bool PtyProcess::start(const std::vector<std::string>& argv, const std::string& directory)
{
    struct termios raw
    {};
    // Raw mode at 230400 baud makes the slave act as an 8-bit serial line with no echo or line
    // editing.
    cfmakeraw(&raw);
    cfsetspeed(&raw, B230400);
    devsim::PtyChild child;
    if (!devsim::SpawnOnPty(argv, directory, raw, child))
        return false;
    mPid = child.pid;
    mMaster = child.master;
    return true;
}

int PtyProcess::waitForExit(int timeoutMs)
{
    if (mPid < 0)
        return -1;
    // Polls every 10 ms: with timeoutMs 25 it checks at 0, 10, 20 and 30 ms of waiting, then gives
    // up.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        const pid_t r = waitpid(mPid, &status, WNOHANG);
        if (r == mPid) {
            mPid = -1;
            // A death by signal maps to 128 plus the signal number, e.g. 137 for SIGKILL, as a
            // shell reports it.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (waited >= timeoutMs)
            break;
        const struct timespec tick
        {
            0, 10 * 1000 * 1000
        };
        nanosleep(&tick, nullptr);
    }
    stop();
    return -1;
}

std::string PtyProcess::drain()
{
    std::string text;
    if (mMaster < 0)
        return text;
    char buffer[4096];
    struct pollfd p
    {
        mMaster, POLLIN, 0
    };
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = read(mMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void PtyProcess::stop()
{
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    if (mMaster >= 0) {
        close(mMaster);
        mMaster = -1;
    }
}
