// Device-side values shared by every model's firmware that the command engine reads or writes.
#pragma once

#include <cstdint>

namespace CommonConfig {

// Image selector of the reboot request.
enum eFWImage_t : uint32_t
{
    // The image the last commit wrote; the only selector this program sends.
    eFWImageCommitted = 1,
};

// Activity of the streaming recorders, which must both be idle (1 or 3) before an update.
constexpr uint32_t eParamID_ReplicatorRecordState = 0x7D011E0A;
constexpr uint32_t eParamID_ReplicatorStreamState = 0x7D011F0A;

} // namespace CommonConfig
