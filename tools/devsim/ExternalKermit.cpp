#include "ExternalKermit.h"

#include "PtySpawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace devsim {

ExternalKermit::ExternalKermit(Program program, std::string storeDir, int window)
    : mProgram(program)
    , mStoreDir(std::move(storeDir))
    , mAsName("received-external.bin")
    , mWindow(window)
{}

ExternalKermit::~ExternalKermit()
{
    stop();
}

bool ExternalKermit::start()
{
    std::vector<std::string> argv;
    if (mProgram == Program::GKermit) {
        argv = {"gkermit", "-q", "-i", "-r", "-a", mAsName};
    } else {
        argv = {"kermit", "-Y", "-q", "-B", "-i"};
        if (mWindow > 0) {
            argv.insert(argv.end(), {"-v", std::to_string(mWindow)});
        }
        argv.insert(argv.end(), {"-a", mAsName, "-r"});
    }
    termios raw{};
    cfmakeraw(&raw);
    PtyChild child;
    if (!SpawnOnPty(argv, mStoreDir, raw, child)) {
        return false;
    }
    mPid = child.pid;
    mFd = child.master;
    // The relay never blocks on a receiver that has stopped reading.
    fcntl(mFd, F_SETFL, fcntl(mFd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ExternalKermit::finished(bool& succeeded)
{
    if (mPid < 0) {
        succeeded = false;
        return true;
    }
    int status = 0;
    if (waitpid(mPid, &status, WNOHANG) != mPid) {
        return false;
    }
    mPid = -1;
    succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
}

namespace {

// Waits at most `ms` for the child to end; true once it is reaped.
bool reapWithin(pid_t pid, int ms)
{
    for (int waited = 0;; waited += 10) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD)) {
            return true;
        }
        if (waited >= ms) {
            return false;
        }
        usleep(10 * 1000);
    }
}

} // namespace

void ExternalKermit::stop()
{
    // The line goes first: C-Kermit receiving ignores SIGTERM and ends when its line closes. What
    // is still running after a short grace is asked to end, then killed. A receiver stopped here
    // never counts as having ended by itself (finished() is not consulted afterwards).
    if (mFd >= 0) {
        close(mFd);
        mFd = -1;
    }
    if (mPid > 0) {
        if (!reapWithin(mPid, kLineGoneGraceMs)) {
            kill(mPid, SIGTERM);
            if (!reapWithin(mPid, kTermGraceMs)) {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
            }
        }
        mPid = -1;
    }
}

ReceivedFile ExternalKermit::result() const
{
    ReceivedFile file;
    file.storedPath = mStoreDir + "/" + mAsName;
    std::ifstream in(file.storedPath, std::ios::binary);
    file.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file.complete = bool(in.good() || in.eof()) && !file.content.empty();
    return file;
}

} // namespace devsim
