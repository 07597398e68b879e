/*
 * Forks and drops to uid and gid 65534 only when running as root, otherwise calls the check
 * directly; the group is dropped before the user, while the process still may.
 */
#include "Unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

int RunUnprivileged(const std::function<int()>& check)
{
    if (geteuid() != 0) {
        return check();
    }
    const pid_t child = fork();
    if (child == 0) {
        _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 ? check() : 99);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}
