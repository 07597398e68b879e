// What the host system says about itself.
#pragma once

#include <string>

// The operating system's product version as its release file gives it ("12" on Debian 12);
// false when the system does not say.
bool HostProductVersion(std::string* version);
