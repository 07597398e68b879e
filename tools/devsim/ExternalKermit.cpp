#include "ExternalKermit.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
    termios raw{};
    cfmakeraw(&raw);
    const pid_t pid = forkpty(&mFd, nullptr, &raw, nullptr);
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        if (chdir(mStoreDir.c_str()) != 0) {
            _exit(127);
        }
        if (mProgram == Program::GKermit) {
            execlp("gkermit", "gkermit", "-q", "-i", "-r", "-a", mAsName.c_str(),
                   static_cast<char*>(nullptr));
        } else if (mWindow > 0) {
            const std::string window = std::to_string(mWindow);
            execlp("kermit", "kermit", "-Y", "-q", "-B", "-i", "-v", window.c_str(), "-a", mAsName.c_str(),
                   "-r", static_cast<char*>(nullptr));
        } else {
            execlp("kermit", "kermit", "-Y", "-q", "-B", "-i", "-a", mAsName.c_str(), "-r",
                   static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    mPid = pid;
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

void ExternalKermit::stop()
{
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    if (mFd >= 0) {
        close(mFd);
        mFd = -1;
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
