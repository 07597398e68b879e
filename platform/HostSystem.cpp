/*
 * Reads os-release files as KEY=value lines into a map, with quotes removed. The product version
 * and a display name are then taken from VERSION_ID and NAME.
 */
#include "HostSystem.h"

#include <fstream>
#include <map>

namespace {

// An os-release value without its quotes and the backslashes that escape characters inside them.
std::string Unquoted(const std::string& value)
{
    // Only a value wrapped in a matching pair of quotes is unquoted; a mismatched or lone quote
    // comes back unchanged.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
        value.back() != value.front()) {
        return value;
    }
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // A backslash makes the next character literal, so "a\"b" gives a"b. A backslash just
        // before the closing quote is kept as a character.
        if (value[i] == '\\' && i + 2 < value.size()) {
            ++i;
        }
        text += value[i];
    }
    return text;
}

std::map<std::string, std::string> ReleaseFields(std::istream& release)
{
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(release, line);) {
        const size_t equals = line.find('=');
        // Comments, blank lines and lines without '=' are skipped. When a key repeats, its last
        // value wins.
        if (line.empty() || line.front() == '#' || equals == std::string::npos) {
            continue;
        }
        fields[line.substr(0, equals)] = Unquoted(line.substr(equals + 1));
    }
    return fields;
}

} // namespace

bool HostProductVersion(std::string* version)
{
    // Only /etc/os-release is read here. A missing file yields no fields and so returns false.
    std::ifstream release("/etc/os-release");
    const std::map<std::string, std::string> fields = ReleaseFields(release);
    const auto found = fields.find("VERSION_ID");
    if (found == fields.end()) {
        return false;
    }
    *version = found->second;
    return !version->empty();
}

std::string HostSystemNameFrom(std::istream& release)
{
    const std::map<std::string, std::string> fields = ReleaseFields(release);
    const auto name = fields.find("NAME");
    const auto version = fields.find("VERSION_ID");
    // NAME="Debian GNU/Linux" with VERSION_ID="12" gives "Debian GNU/Linux 12"; with neither field
    // the result is "Linux".
    std::string text = name != fields.end() && !name->second.empty() ? name->second : "Linux";
    if (version != fields.end() && !version->second.empty()) {
        text += " " + version->second;
    }
    return text;
}

std::string HostSystemName()
{
    // The system's own file, else the vendor's default beside it.
    std::ifstream release("/etc/os-release");
    // The fallback is tried only when the first file cannot be opened, not when it lacks the
    // fields.
    if (!release.is_open()) {
        release.open("/usr/lib/os-release");
    }
    return HostSystemNameFrom(release);
}
