// Runs a check as a user without privileges: in a child process that drops to "nobody" when the
// test runs as root, in place otherwise. Access rights (permission refusals, a terminal's
// exclusive use) only show for such a user.
#pragma once

#include <functional>

// The check's exit status: 0 when it passed; 98 when the child died, 99 when it could not drop
// its privileges.
int RunUnprivileged(const std::function<int()>& check);
