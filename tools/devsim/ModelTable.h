// The models the simulator can be: every board of the catalogue, plus a product the catalogue
// does not know.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

struct ModelInfo
{
    uint32_t boardId;
    std::string modelName;
    std::string productId; // the text the device reports in IAMA
    int mediaInterfaces;   // 0, 1 or 2 besides the control interface
    bool enetd;            // per-interface numbered parameters; otherwise device-wide named ones
    bool recorder;         // has the record and stream state parameters
};

class ModelTable
{
public:
    static const std::vector<ModelInfo>& models();
    // By model name (case, spaces and hyphens ignored), product-ID text or board ID ("0x10662000").
    static const ModelInfo* find(const std::string& nameOrBoard);
    static const ModelInfo& unknownProduct();
};

} // namespace devsim
