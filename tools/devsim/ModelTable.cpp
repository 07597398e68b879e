/*
 * Builds the simulator's model list once from the board table and looks models up by name,
 * product-ID text or board number. Each model's name and parameter style come from the catalogue,
 * and its recorder flag from a short board list. The list and the unknown product are
 * function-local statics, so the references and pointers handed out stay valid for the life of the
 * program.
 */
#include "ModelTable.h"

#include "product_features.h"
#include "product_id.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace devsim {

namespace {

// One board-table row; media becomes ModelInfo::mediaInterfaces.
struct Row
{
    uint32_t board;
    const char* productId;
    int media;
};

// Board, the first product-ID text of the board, media interfaces. Model names and the parameter
// style come from the catalogue.
const Row kRows[] = {
    {0x00000000, "DUVRAN2", 0},
    {0x10207701, "DUVRAN1", 0},
    {0x10244100, "KALMET", 0},
    {0x10271000, "Ferun 4", 0},
    {0x10289300, "VESKAR-ROUTER-1616", 0},
    {0x10295500, "VESKAR-ROUTER-1604", 0},
    {0x10308000, "VESKAR-CONTROL-PANEL", 0},
    {0x10327200, "TRIVEL", 0},
    {0x10355900, "MOSKAR", 0},
    {0x10393100, "LUSMEN", 0},
    {0x10424900, "HESMAR", 0},
    {0x10429700, "VESKAR-ROUTER-3232", 0},
    {0x10466000, "DUVRAN1-X", 0},
    {0x10592600, "HUSVEK", 0},
    {0x10597500, "DRUMEL", 0},
    {0x10621000, "PESKAL", 0},
    {0x10625300, "DUVRAN3", 0},
    {0x10662000, "PELMORA", 0},
    {0x10684600, "ZELVAR", 1},
    {0x10693200, "ZELVAR-SDI", 1},
    {0x10705300, "VESKAR-ROUTER-6464", 0},
    {0x10709400, "MURNEL-HDMI", 1},
    {0x10724000, "MURNEL-SDI", 1},
    {0x10730200, "VESKAR-CONTROL-PANEL-2", 0},
    {0x10732000, "HUSVEK-PLUS", 0},
    {0x10753600, "WESKOL", 0},
    {0x10773000, "ZELVAR10G", 1},
    {0x10773200, "ZELVAR10G2-SDI", 2},
    {0x10773400, "MURNEL10G2-HDMI", 2},
    {0x10773600, "MURNEL10G2-SDI", 2},
    {0x10785700, "VESKAR-ROUTER-1616-12G", 0},
    {0x10795400, "VESKAR-ROUTER-3232-12G", 0},
    {0x10826100, "VESKAR-ROUTER-6464-12G", 0},
    {0x10829600, "ZELVAR10G2", 2},
    {0x10835400, "HDR-QUINVAR-88", 0},
    {0x10853500, "FALMIR", 0},
    {0x10853502, "FALMIR2", 0},
    {0x10882800, "TAMBEL-NDI", 0},
    {0x10901300, "HUSVEK-12G", 0},
    {0x10922400, "VANTIR", 0},
    {0x10944400, "DRUMEL-PLUS", 0},
    {0x11001200, "NEVLO", 0},
    {0x11001300, "GALBRO", 0},
    {0x11002800, "VESKAR-ROUTER-6464-12G-1", 0},
    {0x11013400, "NOLVAR", 1},
    {0x11017700, "BRAXEN", 0},
    {0x11033300, "RAVELT", 2},
};

// Boards that get the record and stream state parameters; a board listed here but absent from
// kRows has no effect.
const uint32_t kRecorderBoards[] = {0x10597500, 0x10944400};

template <typename Table> bool contains(const Table& table, uint32_t board)
{
    return std::find(std::begin(table), std::end(table), board) != std::end(table);
}

// Lower-cases and drops spaces and hyphens, so "Zelvar 10G" and "ZELVAR-10g" both become
// "zelvar10g".
std::string fuzzy(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '-') {
            // The cast to unsigned char keeps std::tolower defined for bytes above 127.
            out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

} // namespace

const std::vector<ModelInfo>& ModelTable::models()
{
    // Built on the first call only; later calls return the same vector, in kRows order.
    static const std::vector<ModelInfo> list = [] {
        std::vector<ModelInfo> out;
        for (const Row& row : kRows) {
            out.push_back({row.board, CProductID::GetModelNameFromBoardID(row.board), row.productId,
                           row.media, CProductFeatures::usesEnetD(row.board),
                           contains(kRecorderBoards, row.board)});
        }
        return out;
    }();
    return list;
}

// Its board 0xFFFFFFFF is not in models(), so the board lookup in find never returns it; only its
// name or product ID do.
const ModelInfo& ModelTable::unknownProduct()
{
    static const ModelInfo model{0xFFFFFFFF, "Unknown", "ORV-UNKNOWN-PRODUCT", 0, false, false};
    return model;
}

const ModelInfo* ModelTable::find(const std::string& nameOrBoard)
{
    // Checked first, so the unknown product wins over any catalogue model whose fuzzed name or
    // product ID matches it.
    if (fuzzy(nameOrBoard) == fuzzy(unknownProduct().modelName) ||
        nameOrBoard == unknownProduct().productId) {
        return &unknownProduct();
    }
    // A "0x" or "0X" prefix means a board number; such text is never tried as a name, so a miss
    // returns null.
    if (nameOrBoard.rfind("0x", 0) == 0 || nameOrBoard.rfind("0X", 0) == 0) {
        char* end = nullptr;
        const unsigned long board = std::strtoul(nameOrBoard.c_str(), &end, 16);
        for (const ModelInfo& model : models()) {
            // The whole rest must be hex digits: "0x1066200g" stops early and matches nothing, and
            // so does a bare "0x", where parsing ends at the x.
            if (end != nullptr && *end == '\0' && model.boardId == board) {
                return &model;
            }
        }
        return nullptr;
    }
    // An exact product-ID match is tried before the fuzzy name match; in each pass the first model
    // in table order wins.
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
