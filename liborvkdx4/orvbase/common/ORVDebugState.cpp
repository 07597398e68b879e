// The state file of the destination masks: two version lines, then one line per enabled unit.
#include "ORVDebug.h"

#include "ORVDebugArea.h"

#include <cstdio>

using namespace orv::debugarea;

namespace {

// Written as the second line and required unchanged by RestoreState; a file with any other value
// is refused.
constexpr int kStateFileVersion = 510;
// Units below this number are written as GroupDestination lines and the rest as
// CustomGroupDestination lines. RestoreState accepts either form for any unit.
constexpr uint32_t kLabelledUnits = 85;

} // namespace

ORVStatus ORVDebug::SaveState(const std::string& path)
{
    const Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return ORV_STATUS_FAIL;

    std::fprintf(file, "ORVDebugVersion: %d\n", static_cast<int>(area->header.version));
    std::fprintf(file, "ORVDebugStateFileVersion: %d\n", kStateFileVersion);
    for (uint32_t unit = 0; unit < kUnitCount; ++unit) {
        const uint32_t mask = area->destinations[unit];
        // Units with mask 0 are not written, and RestoreState never clears a unit, so after a
        // restore such units keep whatever mask they had.
        if (mask == 0)
            continue;
        std::fprintf(file,
                     unit < kLabelledUnits ? "GroupDestination: %6d : %08x\n"
                                           : "CustomGroupDestination: %6d : %08x\n",
                     static_cast<int>(unit), mask);
    }
    // A file that could not be written completely is a failure, not a saved state.
    const bool written = std::ferror(file) == 0;
    // fclose runs in every case, so the handle is released even when writing failed.
    return std::fclose(file) == 0 && written ? ORV_STATUS_SUCCESS : ORV_STATUS_FAIL;
}

ORVStatus ORVDebug::RestoreState(const std::string& path)
{
    Area* area = openArea();
    if (area == nullptr)
        return ORV_STATUS_INITIALIZE;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return ORV_STATUS_FAIL;

    int areaVersion = 0;
    int fileVersion = 0;
    // The leading space in each format skips newlines and other whitespace. Both the area's
    // version and the file format version must match, or nothing is restored.
    if (std::fscanf(file, " ORVDebugVersion: %d", &areaVersion) != 1 ||
        areaVersion != static_cast<int>(area->header.version) ||
        std::fscanf(file, " ORVDebugStateFileVersion: %d", &fileVersion) != 1 ||
        fileVersion != kStateFileVersion) {
        std::fclose(file);
        return ORV_STATUS_FAIL;
    }

    for (;;) {
        int unit = 0;
        unsigned int mask = 0;
        // Each line is tried first as GroupDestination, then as CustomGroupDestination. The loop
        // stops at the first line that is neither, or at end of file, and the masks read before
        // that point stay applied.
        if (std::fscanf(file, " GroupDestination: %d : %x", &unit, &mask) != 2 &&
            std::fscanf(file, " CustomGroupDestination: %d : %x", &unit, &mask) != 2)
            break;
        // The cast to unsigned makes a negative unit compare as huge, so it is skipped along with
        // units past the table.
        if (static_cast<uint32_t>(unit) < kUnitCount)
            area->destinations[unit] = mask;
    }
    std::fclose(file);
    return ORV_STATUS_SUCCESS;
}
