/*
 * Starts a child on a fresh pseudo-terminal through posix_spawnp, so no code of this process runs
 * in the child before exec. SpawnOnPty opens the pair and marks both ends close-on-exec. The
 * spawn's file actions then reopen the terminal by name as the child's standard streams, while the
 * attributes make a new session and reset signal state. On success only the master end stays with
 * the caller.
 */
#include "PtySpawn.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <unistd.h>

// The parent's environment, handed to the child as is.
extern char** environ;

namespace devsim {

namespace {

// The file actions give the child the terminal by name: opened after the new session is made, it
// becomes the session's controlling terminal, as with forkpty.
bool PrepareActions(posix_spawn_file_actions_t& actions, const char* terminal, const std::string& directory)
{
    // Descriptor 0 is opened first and 1 and 2 are copies of it, so all three share one open file;
    // the directory changes only when one is given.
    return posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal, O_RDWR, 0) == 0 &&
           posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO) == 0 &&
           (directory.empty() || posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0);
}

bool PrepareAttributes(posix_spawnattr_t& attributes)
{
    // An empty mask unblocks every signal in the child; the six listed below get their default
    // action there.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD}) {
        sigaddset(&defaults, signal);
    }
    // POSIX_SPAWN_SETSID makes the child a session leader without a controlling terminal, so the
    // terminal it opens next becomes its own.
    return posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF) == 0 &&
           posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes, &defaults) == 0;
}

} // namespace

bool SpawnOnPty(const std::vector<std::string>& argv, const std::string& directory, const termios& mode,
                PtyChild& child)
{
    // argv[0] names the program, so an empty argv starts nothing.
    if (argv.empty()) {
        return false;
    }
    int master = -1;
    int slave = -1;
    // A copy, since openpty takes a non-const termios.
    termios settings = mode;
    if (openpty(&master, &slave, nullptr, &settings, nullptr) != 0) {
        return false;
    }
    // The child must not inherit either end by number; it reaches the terminal only through the
    // open in its file actions.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    char terminal[128] = {};
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    pid_t pid = -1;
    // Each step runs only if the one before succeeded; ptsname_r supplies the terminal path the
    // file actions open.
    const bool spawned = ptsname_r(master, terminal, sizeof terminal) == 0 &&
                         PrepareActions(actions, terminal, directory) && PrepareAttributes(attributes) &&
                         posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Kept open until the child has its own descriptors, so the terminal never hangs up between.
    close(slave);
    // On failure the master is closed too and child is left as it was.
    if (!spawned) {
        close(master);
        return false;
    }
    child.pid = pid;
    child.master = master;
    return true;
}

} // namespace devsim
