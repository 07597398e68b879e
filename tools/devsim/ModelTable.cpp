#include "ModelTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace devsim {

namespace {

struct Row
{
    uint32_t board;
    const char* name;
    const char* productId;
    int media;
};

// Board, model name, the first product-ID text of the board, media interfaces.
const Row kRows[] = {
    {0x00000000, "DUVRAN2", "DUVRAN2", 0},
    {0x10207701, "DUVRAN1", "DUVRAN1", 0},
    {0x10244100, "Sornel", "KALMET", 0},
    {0x10271000, "Ferun 4", "Ferun 4", 0},
    {0x10289300, "VESKAR 1616", "VESKAR-ROUTER-1616", 0},
    {0x10295500, "VESKAR 1604", "VESKAR-ROUTER-1604", 0},
    {0x10308000, "VESKAR CP", "VESKAR-CONTROL-PANEL", 0},
    {0x10327200, "Sornel Mini", "TRIVEL", 0},
    {0x10355900, "Sornel Rack", "MOSKAR", 0},
    {0x10393100, "Sornel Quad", "LUSMEN", 0},
    {0x10424900, "PELTAR", "HESMAR", 0},
    {0x10429700, "VESKAR 3232", "VESKAR-ROUTER-3232", 0},
    {0x10466000, "DUVRAN1-X", "DUVRAN1-X", 0},
    {0x10592600, "Sornel Ultra", "HUSVEK", 0},
    {0x10597500, "DRUMEL", "DRUMEL", 0},
    {0x10621000, "DUVRAN4", "PESKAL", 0},
    {0x10625300, "DUVRAN3", "DUVRAN3", 0},
    {0x10662000, "PELMORA", "PELMORA", 0},
    {0x10684600, "TALVEK-1G-HDMI", "ZELVAR", 1},
    {0x10693200, "TALVEK-1G-SDI", "ZELVAR-SDI", 1},
    {0x10705300, "VESKAR 6464", "VESKAR-ROUTER-6464", 0},
    {0x10709400, "DEMRAK-1G-HDMI", "MURNEL-HDMI", 1},
    {0x10724000, "DEMRAK-1G-SDI", "MURNEL-SDI", 1},
    {0x10730200, "VESKAR CP2", "VESKAR-CONTROL-PANEL-2", 0},
    {0x10732000, "Sornel Ultra Plus", "HUSVEK-PLUS", 0},
    {0x10753600, "DUVRAN-HDR", "WESKOL", 0},
    {0x10773000, "TALVEK-10G-HDMI", "ZELVAR10G", 1},
    {0x10773200, "TALVEK-10G2-SDI", "ZELVAR10G2-SDI", 2},
    {0x10773400, "DEMRAK-10G2-HDMI", "MURNEL10G2-HDMI", 2},
    {0x10773600, "DEMRAK-10G2-SDI", "MURNEL10G2-SDI", 2},
    {0x10785700, "VESKAR 1616-12G", "VESKAR-ROUTER-1616-12G", 0},
    {0x10795400, "VESKAR 3232-12G", "VESKAR-ROUTER-3232-12G", 0},
    {0x10826100, "VESKAR 6464-12G", "VESKAR-ROUTER-6464-12G", 0},
    {0x10829600, "TALVEK-10G2-HDMI", "ZELVAR10G2", 2},
    {0x10835400, "HDR Quinvar", "HDR-QUINVAR-88", 0},
    {0x10853500, "Sornel GO", "FALMIR", 0},
    {0x10853502, "Sornel GO2", "FALMIR2", 0},
    {0x10882800, "TAMBEL-NDI", "TAMBEL-NDI", 0},
    {0x10901300, "Sornel Ultra 12G", "HUSVEK-12G", 0},
    {0x10922400, "Vimbrel", "VANTIR", 0},
    {0x10944400, "DRUMEL Plus", "DRUMEL-PLUS", 0},
    {0x11001200, "NEVLO-25G", "NEVLO", 0},
    {0x11001300, "FerunIP-25", "GALBRO", 0},
    {0x11002800, "VESKAR 6464-12G", "VESKAR-ROUTER-6464-12G-1", 0},
    {0x11013400, "Sarvel-12GAM", "NOLVAR", 1},
    {0x11017700, "DUVRANIP", "BRAXEN", 0},
    {0x11033300, "TALVEK-25", "RAVELT", 2},
};

// Boards whose parameters are numbered per interface.
const uint32_t kEnetdBoards[] = {
    0x10597500, 0x10662000, 0x10684600, 0x10693200, 0x10709400, 0x10724000,
    0x10773000, 0x10773200, 0x10773400, 0x10773600, 0x10829600, 0x10853500,
    0x10853502, 0x10922400, 0x10944400, 0x11013400, 0x11033300,
};

const uint32_t kRecorderBoards[] = {0x10597500, 0x10944400};

template <typename Table> bool contains(const Table& table, uint32_t board)
{
    return std::find(std::begin(table), std::end(table), board) != std::end(table);
}

std::string fuzzy(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '-') {
            out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

} // namespace

const std::vector<ModelInfo>& ModelTable::models()
{
    static const std::vector<ModelInfo> list = [] {
        std::vector<ModelInfo> out;
        for (const Row& row : kRows) {
            out.push_back({row.board, row.name, row.productId, row.media, contains(kEnetdBoards, row.board),
                           contains(kRecorderBoards, row.board)});
        }
        return out;
    }();
    return list;
}

const ModelInfo& ModelTable::unknownProduct()
{
    static const ModelInfo model{0xFFFFFFFF, "Unknown", "ORV-UNKNOWN-PRODUCT", 0, false, false};
    return model;
}

const ModelInfo* ModelTable::find(const std::string& nameOrBoard)
{
    if (fuzzy(nameOrBoard) == fuzzy(unknownProduct().modelName) ||
        nameOrBoard == unknownProduct().productId) {
        return &unknownProduct();
    }
    if (nameOrBoard.rfind("0x", 0) == 0 || nameOrBoard.rfind("0X", 0) == 0) {
        char* end = nullptr;
        const unsigned long board = std::strtoul(nameOrBoard.c_str(), &end, 16);
        for (const ModelInfo& model : models()) {
            if (end != nullptr && *end == '\0' && model.boardId == board) {
                return &model;
            }
        }
        return nullptr;
    }
    for (const ModelInfo& model : models()) {
        if (model.productId == nameOrBoard) {
            return &model;
        }
    }
    const std::string key = fuzzy(nameOrBoard);
    for (const ModelInfo& model : models()) {
        if (fuzzy(model.modelName) == key) {
            return &model;
        }
    }
    return nullptr;
}

} // namespace devsim
