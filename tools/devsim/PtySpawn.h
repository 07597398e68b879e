// Starts a program on a pseudo-terminal of its own, as if the terminal were its serial line.
#pragma once

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace devsim {

struct PtyChild
{
    pid_t pid = -1;
    // The other end of the program's terminal; close-on-exec.
    int master = -1;
};

// Runs argv[0] (looked up in PATH) in `directory` with a new pseudo-terminal in `mode` as its
// controlling terminal and its standard input, output and error. Nothing of this process runs
// between the fork and the exec: in a process with other threads, the child would otherwise
// wait forever on a lock one of them held at the fork (the allocator's, an LD_PRELOAD wrapper's).
// Signals the caller blocks or ignores are back to normal in the program. False when the terminal
// or the process could not be made.
bool SpawnOnPty(const std::vector<std::string>& argv, const std::string& directory, const termios& mode,
                PtyChild& child);

} // namespace devsim
