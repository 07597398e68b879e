// The catalogue as the tests expect it: every board with its model name and product-ID texts.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// One catalogue entry as the tests check it. Model names are not unique: "DUVRAN2" belongs to both
// 0x00000000 and 0x20111221, and "VESKAR 6464-12G" to both 0x10826100 and 0x11002800.
struct ExpectedBoard
{
    // Entries below are listed in ascending board-ID order, and each ID appears once.
    uint32_t boardID;
    const char* modelName;
    // May hold several texts (0x00000000 has three) or none at all (0x20111221).
    std::vector<const char*> productIDs;
};

// clang-format off
inline const std::vector<ExpectedBoard>& expectedBoards()
{
    // The function-local static is built once, on the first call, and its initialisation is
    // thread-safe. Every caller gets a reference to this same vector, and it stays valid until the
    // program exits.
    static const std::vector<ExpectedBoard> boards = {
        {0x00000000, "DUVRAN2",           {"DUVRAN2", "JOSVAR", "DUVRAN2_R"}},
        {0x10207701, "DUVRAN1",           {"DUVRAN1"}},
        {0x10244100, "Sornel",            {"KALMET"}},
        {0x10271000, "Ferun 4",           {"Ferun 4"}},
        {0x10289300, "VESKAR 1616",       {"VESKAR-ROUTER-1616"}},
        {0x10295500, "VESKAR 1604",       {"VESKAR-ROUTER-1604"}},
        {0x10308000, "VESKAR CP",         {"VESKAR-CONTROL-PANEL"}},
        {0x10327200, "Sornel Mini",       {"TRIVEL"}},
        {0x10355900, "Sornel Rack",       {"MOSKAR"}},
        {0x10393100, "Sornel Quad",       {"LUSMEN"}},
        {0x10424900, "PELTAR",            {"HESMAR"}},
        {0x10429700, "VESKAR 3232",       {"VESKAR-ROUTER-3232"}},
        {0x10466000, "DUVRAN1-X",         {"DUVRAN1-X"}},
        {0x10592600, "Sornel Ultra",      {"HUSVEK"}},
        {0x10597500, "DRUMEL",            {"DRUMEL"}},
        {0x10621000, "DUVRAN4",           {"PESKAL"}},
        {0x10625300, "DUVRAN3",           {"DUVRAN3", "ILDRIN"}},
        {0x10662000, "PELMORA",           {"PELMORA"}},
        {0x10684600, "TALVEK-1G-HDMI",    {"ZELVAR"}},
        {0x10693200, "TALVEK-1G-SDI",     {"ZELVAR-SDI"}},
        {0x10705300, "VESKAR 6464",       {"VESKAR-ROUTER-6464"}},
        {0x10709400, "DEMRAK-1G-HDMI",    {"MURNEL-HDMI"}},
        {0x10724000, "DEMRAK-1G-SDI",     {"MURNEL-SDI"}},
        {0x10730200, "VESKAR CP2",        {"VESKAR-CONTROL-PANEL-2"}},
        {0x10732000, "Sornel Ultra Plus", {"HUSVEK-PLUS"}},
        {0x10753600, "DUVRAN-HDR",        {"WESKOL"}},
        {0x10773000, "TALVEK-10G-HDMI",   {"ZELVAR10G"}},
        {0x10773200, "TALVEK-10G2-SDI",   {"ZELVAR10G2-SDI", "ZELVAR10G2-SDI-P"}},
        {0x10773400, "DEMRAK-10G2-HDMI",  {"MURNEL10G2-HDMI", "MURNEL10G2-HDMI-P"}},
        {0x10773600, "DEMRAK-10G2-SDI",   {"MURNEL10G2-SDI", "MURNEL10G2-SDI-P"}},
        {0x10785700, "VESKAR 1616-12G",   {"VESKAR-ROUTER-1616-12G"}},
        {0x10795400, "VESKAR 3232-12G",   {"VESKAR-ROUTER-3232-12G"}},
        {0x10826100, "VESKAR 6464-12G",   {"VESKAR-ROUTER-6464-12G"}},
        {0x10829600, "TALVEK-10G2-HDMI",  {"ZELVAR10G2", "ZELVAR10G2-P"}},
        {0x10835400, "HDR Quinvar",       {"HDR-QUINVAR-88"}},
        {0x10853500, "Sornel GO",         {"FALMIR"}},
        {0x10853502, "Sornel GO2",        {"FALMIR2"}},
        {0x10882800, "TAMBEL-NDI",        {"TAMBEL-NDI"}},
        {0x10901300, "Sornel Ultra 12G",  {"HUSVEK-12G"}},
        {0x10922400, "Vimbrel",           {"VANTIR"}},
        {0x10944400, "DRUMEL Plus",       {"DRUMEL-PLUS"}},
        {0x11001200, "NEVLO-25G",         {"NEVLO"}},
        {0x11001300, "FerunIP-25",        {"GALBRO"}},
        {0x11002800, "VESKAR 6464-12G",   {"VESKAR-ROUTER-6464-12G-1"}},
        {0x11013400, "Sarvel-12GAM",      {"NOLVAR"}},
        {0x11017700, "DUVRANIP",          {"BRAXEN"}},
        {0x11033300, "TALVEK-25",         {"RAVELT"}},
        {0x20111221, "DUVRAN2",           {}},
    };
    return boards;
}
// clang-format on

// Values with a meaning of their own that no board of the catalogue has.
constexpr uint32_t kSpecialBoardIDs[] = {0xFFFFFFFF, 0xDEADBEEF, 0x0770D7C7};

// Formats a board ID the same way the probe's "0x%08x" printf does, so outputs can be compared as
// text.
inline QByteArray boardTag(uint32_t boardID)
{
    // QByteArray::number gives lowercase hex without padding. rightJustified pads to eight digits
    // and never truncates here, since a uint32_t has at most eight. For example, 0 gives
    // "0x00000000" and 0xDEADBEEF gives "0xdeadbeef".
    return QByteArray::number(boardID, 16).rightJustified(8, '0').prepend("0x");
}
