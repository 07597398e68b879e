// What the host system says about itself.
#pragma once

#include <istream>
#include <string>

// The operating system's product version as its release file gives it ("12" on Debian 12);
// false when the system does not say.
bool HostProductVersion(std::string* version);

// The distribution and its version as the system's release file (os-release) names them, NAME and
// VERSION_ID ("Debian GNU/Linux 12"); "Linux" when the file names no distribution.
std::string HostSystemName();
std::string HostSystemNameFrom(std::istream& release);
