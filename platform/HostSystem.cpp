#include "HostSystem.h"

#include <fstream>

bool HostProductVersion(std::string* version)
{
    std::ifstream release("/etc/os-release");
    const std::string key = "VERSION_ID=";
    for (std::string line; std::getline(release, line);) {
        if (line.compare(0, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        *version = value;
        return !value.empty();
    }
    return false;
}
