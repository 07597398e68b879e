/*
 * Opens a debug area under a name unique to the process, enables the plug-and-play unit in it, and
 * reads reports back by sequence number. A test takes Mark() before acting and Since() after it;
 * the destructor closes the area and unlinks its shared-memory name.
 */
#include "PnpReports.h"

#include "ORVDebug.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int32_t kPnpUnit = 35;
constexpr const char* kNotifierSource = "liborvkdx4/orvbase/pnp/devicenotifier";

} // namespace

PnpReports::PnpReports()
    : mAreaName("orv-test-pnp-" + std::to_string(getpid()))
{
    ORVDebug::SetAreaName(mAreaName);
    if (ORVDebug::Open(true) == 0) {
        ORVDebug::Enable(kPnpUnit, 1);
    }
}

PnpReports::~PnpReports()
{
    ORVDebug::Close(true);
    shm_unlink(mAreaName.c_str());
}

bool PnpReports::IsOpen() const
{
    return ORVDebug::IsActive(kPnpUnit);
}

uint64_t PnpReports::Mark() const
{
    uint64_t sequence = 0;
    ORVDebug::GetSequenceNumber(sequence);
    return sequence;
}

std::vector<PnpReports::Line> PnpReports::Since(uint64_t mark) const
{
    std::vector<Line> lines;
    // Mark() is read again on every pass, so reports that arrive while the loop runs are taken
    // too; with mark already equal to the latest number the loop runs zero times.
    for (uint64_t sequence = mark + 1; sequence <= Mark(); ++sequence) {
        Line line{};
        int32_t unit = -1;
        std::string file;
        ORVDebug::GetMessageSeverity(sequence, line.severity);
        ORVDebug::GetMessageGroup(sequence, unit);
        ORVDebug::GetMessageFileName(sequence, file);
        ORVDebug::GetMessageText(sequence, line.text);
        if (unit == kPnpUnit && file == kNotifierSource) {
            lines.push_back(line);
        }
    }
    return lines;
}
