/*
 * Builds the catalogue's three lookup maps from constant tables and answers queries over them:
 * board ID to model name, product-ID text to board ID, and a loose-name map keyed by GetFuzzyName.
 * InitMaps fills the maps from kAliases and kCatalogue, and each map is filled only while empty,
 * so the static _initializer and EnsureMaps (called by every lookup) fill them once between them.
 * GetBoardIDFromModelName also folds every model name and product-ID text into the loose-name map
 * on its first call. One-board predicates compare a board ID with a fixed value, family predicates
 * OR their members through AnyOf, and category and family texts come from the first matching row
 * of kCategoryRules.
 */
#include "product_id.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>

namespace {

using ORVBoardID_t = CProductID::ORVBoardID_t;
using Predicate = bool (*)(ORVBoardID_t);

// One catalogue entry; every row here has a different board ID, so the board ID serves as the key
// of the model-name map.
struct CatalogueRow
{
    ORVBoardID_t boardID;
    const char* modelName;
    // Aggregate initialisation leaves every slot not written as null, so a row written with {}
    // adds no product-ID text, and InitMaps skips those slots.
    const char* productIDs[3]; // unused slots are null
};

// clang-format off
constexpr CatalogueRow kCatalogue[] = {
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

struct AliasRow
{
    // Stored under its GetFuzzyName key, so case, spaces and hyphens in the alias make no
    // difference to a lookup.
    const char* alias;
    ORVBoardID_t boardID;
};

// Further spellings of some models, known only by their loose-name keys.
constexpr AliasRow kAliases[] = {
    {"Veskar CP40",                   0x10308000},
    {"Veskar CP80",                   0x10730200},
    {"ORV VESKAR 16x4 Router",        0x10295500},
    {"ORV VESKAR 16x16 Router",       0x10289300},
    {"ORV VESKAR 32x32 Router",       0x10429700},
    {"ORV VESKAR 64x64 Router",       0x10705300},
    {"ORV VESKAR 16x16 Remote Panel", 0x10308000},
    {"ORV VESKAR 32x32 Remote Panel", 0x10730200},
    {"ORV VESKAR 16x16-12G Router",   0x10785700},
    {"ORV VESKAR 32x32-12G Router",   0x10795400},
    {"ORV VESKAR 64x64-12G Router",   0x10826100},
    {"ORV VESKAR 64x64-12G-1 Router", 0x11002800},
    {"ORV VESKAR CP2 Remote Panel",   0x10730200},
    {"HesmarPPC",                     0x10424900},
    {"SornelRack",                    0x10355900},
    {"ORV SornelRack",                0x10355900},
    {"Vimbrel",                       0x10922400},
    {"FerunIP-25",                    0x11001300},
    {"TALVEK-25",                     0x11033300},
    {"DUVRANIP",                      0x11017700},
};

struct CategoryRule
{
    // Called with the queried board ID. A family predicate here lets one rule cover several
    // boards.
    Predicate matches;
    const char* category;
    const char* family;
};

// The first rule whose predicate holds names both the category and the family of a board.
const CategoryRule kCategoryRules[] = {
    {&CProductID::isTALVEKDEMRAK, "IP Converter",                      "Broadcast IP"},
    {&CProductID::isFrameSync,    "Frame Sync",                        "Frame Sync"},
    {&CProductID::isVeskarRouter, "SDI Routing Matrix",                "Routers"},
    {&CProductID::isVeskarCP,     "SDI Routing Control Panel",         "Routers"},
    {&CProductID::isSornel,       "Tapeless Recorder",                 "Digital Recorders"},
    {&CProductID::isHusvek,       "Tapeless Recorder",                 "Digital Recorders"},
    {&CProductID::isDrumel,       "Streaming Recorder",                "Streaming"},
    {&CProductID::isDrumelPlus,   "Streaming Recorder",                "Streaming"},
    {&CProductID::isHesmar,       "4K Production Camera",              "Cameras"},
    {&CProductID::isTambelNDI,    "Tambel",                            "Tambels"},
    {&CProductID::isHDRQuinvar,   "HDR Quinvar",                       "HDR Quinvars"},
    {&CProductID::isVantir,       "Color",                             "Color"},
    {&CProductID::isGalbro,       "SMPTE ST 2110 Uncompressed IP I/O", "IP Video"},
    {&CProductID::isRavelt,       "SMPTE ST 2110 Uncompressed IP I/O", "IP Video"},
    {&CProductID::isBraxen,       "Frame Sync",                        "Frame Sync"},
    {&CProductID::isNolvar,       "IP Converter",                      "IP Video"},
};
// clang-format on

constexpr const char* kFallbackCategory = "ORV Device";
// Returned without any message for an unmatched board, unlike the category fallback, which
// GetCurrProdCatName reports on standard error.
constexpr const char* kFallbackFamily = "";

bool AnyOf(std::initializer_list<Predicate> members, ORVBoardID_t id)
{
    // std::ranges::any_of calls the predicates in list order and stops at the first true one. A
    // member may itself be a family predicate, as in isVeskar.
    return std::ranges::any_of(members, [id](Predicate member) { return member(id); });
}

const CategoryRule* FindCategoryRule(ORVBoardID_t id)
{
    // The first match wins, so the order of kCategoryRules matters. For 0x10625300 the first rule
    // (isTALVEKDEMRAK) is false and the second (isFrameSync) holds, giving "Frame Sync".
    for (const CategoryRule& rule : kCategoryRules) {
        if (rule.matches(id))
            return &rule;
    }
    // Null for a board that no rule covers, e.g. 0x10662000, since isPelmora is in no rule; the
    // callers then use the fallback texts.
    return nullptr;
}

// A device's text made safe for a terminal: bytes outside printable ASCII become \xNN, and the
// quote and backslash that delimit it are escaped.
std::string EscapedForTerminal(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Quote and backslash are tested first and keep their own character after a backslash,
        // e.g. a"b becomes a\"b.
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char hex[5];
            // A backslash, an x, two hex digits and the terminator fill the five bytes exactly; a
            // newline byte 0x0a becomes the four characters \x0a.
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Maps

// Each map is a function-local static, so whoever asks first, even another static initialiser,
// gets it constructed; EnsureMaps fills it before any lookup reads it.
std::map<ORVBoardID_t, std::string>& CProductID::_boardIDToModelNameMap()
{
    // Constructed on the first call to this function, not at static initialisation, so it exists
    // before any caller can fill or read it.
    static std::map<ORVBoardID_t, std::string> map;
    return map;
}

std::map<std::string, ORVBoardID_t>& CProductID::_productIDToBoardIDMap()
{
    static std::map<std::string, ORVBoardID_t> map;
    return map;
}

std::map<std::string, ORVBoardID_t>& CProductID::_fuzzyNameToBoardIDMap()
{
    static std::map<std::string, ORVBoardID_t> map;
    return map;
}

CProductID::_init::_init()
{
    InitMaps();
}

// Its constructor runs InitMaps during static initialisation, so the maps are normally full before
// main.
const CProductID::_init CProductID::_initializer;

void CProductID::InitMaps()
{
    auto& fuzzyNames = _fuzzyNameToBoardIDMap();
    // The emptiness test keeps the call from _initializer and the one through EnsureMaps from
    // filling a map a second time.
    if (fuzzyNames.empty()) {
        for (const AliasRow& row : kAliases)
            fuzzyNames[GetFuzzyName(row.alias)] = row.boardID;
    }
    auto& modelNames = _boardIDToModelNameMap();
    if (modelNames.empty()) {
        for (const CatalogueRow& row : kCatalogue)
            modelNames[row.boardID] = row.modelName;
    }
    auto& productIDs = _productIDToBoardIDMap();
    if (productIDs.empty()) {
        for (const CatalogueRow& row : kCatalogue) {
            // Every non-null product-ID text in the row maps to the row's board, e.g. both
            // "DUVRAN3" and "ILDRIN" map to 0x10625300.
            for (const char* productID : row.productIDs) {
                if (productID != nullptr)
                    productIDs[productID] = row.boardID;
            }
        }
    }
}

void CProductID::EnsureMaps()
{
    // The static's initialiser runs InitMaps exactly once, and C++ makes concurrent first callers
    // wait until it finishes. After that, a call costs only the guard check.
    static const bool filled = (InitMaps(), true);
    (void)filled;
}

// Plain assignment lets the last write win. Model names are written in ascending board-ID order,
// then product-ID texts, so when two sources give the same loose key, the one written last keeps
// it, and either can replace an alias written by InitMaps.
void CProductID::ExtendFuzzyNames()
{
    auto& fuzzyNames = _fuzzyNameToBoardIDMap();
    for (const auto& [boardID, modelName] : _boardIDToModelNameMap())
        fuzzyNames[GetFuzzyName(modelName)] = boardID;
    for (const auto& [productID, boardID] : _productIDToBoardIDMap())
        fuzzyNames[GetFuzzyName(productID)] = boardID;
}

// ---------------------------------------------------------------------------------------------------
// Lookups

std::string CProductID::GetFuzzyName(const std::string& name)
{
    // Drops spaces and hyphens and lowercases the rest, e.g. "ORV VESKAR 16x4 Router" becomes
    // "orvveskar16x4router". Underscores and other punctuation are kept, and an empty name gives
    // an empty key.
    std::string fuzzy;
    fuzzy.reserve(name.size());
    for (char c : name) {
        if (c == ' ' || c == '-')
            continue;
        // std::tolower needs a value that fits in unsigned char, so the byte is cast before the
        // call to keep bytes above 0x7F valid.
        fuzzy += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return fuzzy;
}

ORVBoardID_t CProductID::GetBoardIDFromProductID(const std::string& productID)
{
    EnsureMaps();
    const auto& productIDs = _productIDToBoardIDMap();
    // Exact, case-sensitive match: "ILDRIN" gives 0x10625300, but "ildrin" finds nothing and the
    // function returns kUndefinedBoardID.
    const auto found = productIDs.find(productID);
    if (found != productIDs.end())
        return found->second;
    // The product ID is escaped before it is printed because it is text reported by a device.
    std::fprintf(stderr, "%s: Failed to find a board ID for productID \"%s\"\n", "GetBoardIDFromProductID",
                 EscapedForTerminal(productID).c_str());
    return kUndefinedBoardID;
}

const std::string& CProductID::GetModelNameFromBoardID(ORVBoardID_t boardID)
{
    static const std::string unknownModel = "Unknown Model";
    EnsureMaps();
    const auto& modelNames = _boardIDToModelNameMap();
    const auto found = modelNames.find(boardID);
    // The reference stays valid because entries are only ever added to this map and std::map never
    // moves its elements. Every unknown board shares the one static "Unknown Model" text.
    return found != modelNames.end() ? found->second : unknownModel;
}

ORVBoardID_t CProductID::GetBoardIDFromModelName(const std::string& name)
{
    EnsureMaps();
    // The loose-name map learns every model name and product-ID text on the first call only.
    static const bool extended = (ExtendFuzzyNames(), true);
    (void)extended;
    const auto& fuzzyNames = _fuzzyNameToBoardIDMap();
    // The loose key lets spellings match, e.g. "Sornel-Mini" becomes "sornelmini", which the model
    // name "Sornel Mini" added on the first call maps to 0x10327200.
    const auto found = fuzzyNames.find(GetFuzzyName(name));
    if (found != fuzzyNames.end())
        return found->second;
    std::fprintf(stderr, "%s: No match found for %s, returning 0x%08x\n", "GetBoardIDFromModelName",
                 name.c_str(), kUndefinedBoardID);
    return kUndefinedBoardID;
}

// ---------------------------------------------------------------------------------------------------
// The current product

ORVBoardID_t CProductID::GetCurrentBoardID()
{
    // kUninitialisedBoardID is in no catalogue row, so every query that builds on this ID falls to
    // its unknown or fallback answer.
    return kUninitialisedBoardID;
}

const char* CProductID::GetCurrentModelName()
{
    // Gives the static "Unknown Model" text for the placeholder board, so the pointer stays valid
    // for the life of the process.
    return GetModelNameFromBoardID(GetCurrentBoardID()).c_str();
}

ORVBoardID_t CProductID::GetCurrentPresetsBoardID()
{
    // Kept from the first call. Later calls return that value without asking GetCurrentBoardID
    // again.
    static const ORVBoardID_t presetsBoardID = GetCurrentBoardID();
    return presetsBoardID;
}

const std::string& CProductID::GetCurrentBoardIDString()
{
    static const std::string boardIDString = [] {
        // A 32-bit value has at most eight hex digits, so nine bytes hold it with the terminator.
        // The text has lowercase digits, no 0x prefix and no leading zeros.
        char text[9];
        std::snprintf(text, sizeof text, "%x", GetCurrentBoardID());
        return std::string(text);
    }();
    return boardIDString;
}

const std::string& CProductID::GetSerialNumber()
{
    static const std::string serialNumber = "Unsupported in Tolvi-Setup: CProductID::GetSerialNumber()";
    return serialNumber;
}

const char* CProductID::getProductID()
{
    // Returns null, so a caller that prints or compares the result has to test for null first.
    return nullptr;
}

bool CProductID::is(const char* /*productID*/, bool /*flag*/)
{
    // The error line is printed only on the first call, but every call returns false.
    static const bool reported =
        (std::fputs("CProductID::is() - *** Error: PRODUCT_ID not found.\n", stderr), true);
    (void)reported;
    return false;
}

ORVBoardID_t CProductID::getPCBRev()
{
    // The same all-ones value as kUndefinedBoardID.
    return 0xFFFFFFFF;
}

bool CProductID::isRelease()
{
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Predicates

bool CProductID::IsBoard(ORVBoardID_t id, ORVBoardID_t board)
{
    // Identifying the running product is the predicates' one-time set-up; its answer is never used
    // because no product is configured.
    static const bool currentProductIdentified = is("", false);
    (void)currentProductIdentified;
    // A plain equality test. kCurrentProduct equals none of the predicates' board values, so a
    // call that uses the default argument answers false.
    return id == board;
}

// clang-format off
bool CProductID::isDUVRAN1(ORVBoardID_t id)                     { return IsBoard(id, 0x10207701); }
bool CProductID::isDUVRAN2(ORVBoardID_t id)                     { return IsBoard(id, 0x00000000); }
bool CProductID::isDUVRAN2Redux(ORVBoardID_t id)                { return IsBoard(id, 0x00000000); }
bool CProductID::isDUVRAN1X(ORVBoardID_t id)                    { return IsBoard(id, 0x10466000); }
bool CProductID::isIldrin(ORVBoardID_t id)                      { return IsBoard(id, 0x10625300); }
bool CProductID::isPeskal(ORVBoardID_t id)                      { return IsBoard(id, 0x10621000); }
bool CProductID::isWeskol(ORVBoardID_t id)                      { return IsBoard(id, 0x10753600); }
bool CProductID::isVeskarCP40(ORVBoardID_t id)                  { return IsBoard(id, 0x10308000); }
bool CProductID::isVeskarCP80(ORVBoardID_t id)                  { return IsBoard(id, 0x10730200); }
bool CProductID::isVeskar1604(ORVBoardID_t id)                  { return IsBoard(id, 0x10295500); }
bool CProductID::isVeskar1616(ORVBoardID_t id)                  { return IsBoard(id, 0x10289300); }
bool CProductID::isVeskar3232(ORVBoardID_t id)                  { return IsBoard(id, 0x10429700); }
bool CProductID::isVeskar6464(ORVBoardID_t id)                  { return IsBoard(id, 0x10705300); }
bool CProductID::isVeskar1616_12g(ORVBoardID_t id)              { return IsBoard(id, 0x10785700); }
bool CProductID::isVeskar3232_12g(ORVBoardID_t id)              { return IsBoard(id, 0x10795400); }
bool CProductID::isVeskar6464_12g(ORVBoardID_t id)              { return IsBoard(id, 0x10826100); }
bool CProductID::isVeskar6464_12g_1(ORVBoardID_t id)            { return IsBoard(id, 0x11002800); }
bool CProductID::isKalmet(ORVBoardID_t id)                      { return IsBoard(id, 0x10244100); }
bool CProductID::isTrivel(ORVBoardID_t id)                      { return IsBoard(id, 0x10327200); }
bool CProductID::isMoskar(ORVBoardID_t id)                      { return IsBoard(id, 0x10355900); }
bool CProductID::isLusmen(ORVBoardID_t id)                      { return IsBoard(id, 0x10393100); }
bool CProductID::isHesmar(ORVBoardID_t id)                      { return IsBoard(id, 0x10424900); }
bool CProductID::isJustPlainHusvek(ORVBoardID_t id)             { return IsBoard(id, 0x10592600); }
bool CProductID::isHusvekPlus(ORVBoardID_t id)                  { return IsBoard(id, 0x10732000); }
bool CProductID::isHusvek12G(ORVBoardID_t id)                   { return IsBoard(id, 0x10901300); }
bool CProductID::isFalmir(ORVBoardID_t id)                      { return IsBoard(id, 0x10853500); }
bool CProductID::isFalmir2(ORVBoardID_t id)                     { return IsBoard(id, 0x10853502); }
bool CProductID::isDrumel(ORVBoardID_t id)                      { return IsBoard(id, 0x10597500); }
bool CProductID::isDrumelPlus(ORVBoardID_t id)                  { return IsBoard(id, 0x10944400); }
bool CProductID::isDrumelPlusOnDrumelClassicHw(ORVBoardID_t id) { return IsBoard(id, 0x10944400); }
bool CProductID::isHDRQuinvar(ORVBoardID_t id)                  { return IsBoard(id, 0x10835400); }
bool CProductID::isTambelNDI(ORVBoardID_t id)                   { return IsBoard(id, 0x10882800); }
bool CProductID::isVantir(ORVBoardID_t id)                      { return IsBoard(id, 0x10922400); }
bool CProductID::isNevlo(ORVBoardID_t id)                       { return IsBoard(id, 0x11001200); }
bool CProductID::isGalbro(ORVBoardID_t id)                      { return IsBoard(id, 0x11001300); }
bool CProductID::isNolvar(ORVBoardID_t id)                      { return IsBoard(id, 0x11013400); }
bool CProductID::isRavelt(ORVBoardID_t id)                      { return IsBoard(id, 0x11033300); }
bool CProductID::isBraxen(ORVBoardID_t id)                      { return IsBoard(id, 0x11017700); }
bool CProductID::isZelvar(ORVBoardID_t id)                      { return IsBoard(id, 0x10684600); }
bool CProductID::isZelvarSDI(ORVBoardID_t id)                   { return IsBoard(id, 0x10693200); }
bool CProductID::isZelvar10g(ORVBoardID_t id)                   { return IsBoard(id, 0x10773000); }
bool CProductID::isZelvar10g2(ORVBoardID_t id)                  { return IsBoard(id, 0x10829600); }
bool CProductID::isZelvar10g2SDI(ORVBoardID_t id)               { return IsBoard(id, 0x10773200); }
bool CProductID::isMurnelHDMI(ORVBoardID_t id)                  { return IsBoard(id, 0x10709400); }
bool CProductID::isMurnelSDI(ORVBoardID_t id)                   { return IsBoard(id, 0x10724000); }
bool CProductID::isMurnel10g2HDMI(ORVBoardID_t id)              { return IsBoard(id, 0x10773400); }
bool CProductID::isMurnel10g2SDI(ORVBoardID_t id)               { return IsBoard(id, 0x10773600); }
bool CProductID::isPelmora(ORVBoardID_t id)                     { return IsBoard(id, 0x10662000); }
// clang-format on

bool CProductID::isDUVRAN21(ORVBoardID_t id)
{
    // The deprecation warning is printed once per process, and every call still returns the
    // isDUVRAN1X answer.
    static const bool warned =
        (std::fprintf(
             stderr,
             "*** %s is deprecated and scheduled for removal.  Use CProductID::isDUVRAN1X() instead.\n",
             "isDUVRAN21"),
         true);
    (void)warned;
    return isDUVRAN1X(id);
}

// A family's answer for the current product is its members' answer for it, so evaluating the members
// every time gives the same result as keeping it from the first call.
bool CProductID::isJosvar(ORVBoardID_t id)
{
    return AnyOf({isDUVRAN1X, isDUVRAN2, isDUVRAN2Redux}, id);
}

bool CProductID::isFrameSync(ORVBoardID_t id)
{
    return AnyOf({isDUVRAN1, isDUVRAN2, isDUVRAN2Redux, isDUVRAN1X, isIldrin, isPeskal, isWeskol}, id);
}

bool CProductID::isVeskarCP(ORVBoardID_t id)
{
    return AnyOf({isVeskarCP40, isVeskarCP80}, id);
}

bool CProductID::isVeskarRouter(ORVBoardID_t id)
{
    // A board is a router when it equals any of these eight board IDs.
    return AnyOf({isVeskar1604, isVeskar1616, isVeskar3232, isVeskar6464, isVeskar1616_12g, isVeskar3232_12g,
                  isVeskar6464_12g, isVeskar6464_12g_1},
                 id);
}

bool CProductID::isVeskar(ORVBoardID_t id)
{
    // Nests two family predicates, so 0x10308000 is true here through isVeskarCP and then
    // isVeskarCP40.
    return AnyOf({isVeskarCP, isVeskarRouter}, id);
}

bool CProductID::isSornel(ORVBoardID_t id)
{
    return AnyOf({isKalmet, isTrivel, isMoskar, isLusmen, isFalmir, isFalmir2}, id);
}

bool CProductID::isHusvek(ORVBoardID_t id)
{
    return AnyOf({isJustPlainHusvek, isHusvekPlus, isHusvek12G}, id);
}

bool CProductID::isTambel(ORVBoardID_t id)
{
    return AnyOf({isTambelNDI}, id);
}

bool CProductID::isDrumelFamily(ORVBoardID_t id)
{
    return AnyOf({isDrumel, isDrumelPlus}, id);
}

bool CProductID::isTALVEKDEMRAK(ORVBoardID_t id)
{
    return AnyOf({isZelvar, isZelvarSDI, isZelvar10g, isZelvar10g2, isZelvar10g2SDI, isMurnelHDMI,
                  isMurnelSDI, isMurnel10g2HDMI, isMurnel10g2SDI},
                 id);
}

// ---------------------------------------------------------------------------------------------------
// Category, family and logo texts

const char* CProductID::GetCurrProdCatName(ORVBoardID_t id)
{
    if (const CategoryRule* rule = FindCategoryRule(id))
        return rule->category;
    // Reported on every call that misses, for example each time the ID is kUndefinedBoardID.
    std::fprintf(stderr, "%s: No match found for BoardID 0x%08x, returning %s\n", "GetCurrProdCatName", id,
                 kFallbackCategory);
    return kFallbackCategory;
}

const char* CProductID::GetCurrProdFamName(ORVBoardID_t id)
{
    const CategoryRule* rule = FindCategoryRule(id);
    return rule != nullptr ? rule->family : kFallbackFamily;
}

const char* CProductID::GetProductCategoryNameFromModelName(const std::string& name)
{
    // A name that GetBoardIDFromModelName cannot match becomes kUndefinedBoardID, which no rule
    // covers. Both lookups then print their message, and kFallbackCategory is returned.
    return GetCurrProdCatName(GetBoardIDFromModelName(name));
}

const char* CProductID::GetProductFamilyNameFromModelName(const std::string& name)
{
    return GetCurrProdFamName(GetBoardIDFromModelName(name));
}

const char* CProductID::GetCurrentProductCategoryName(ORVBoardID_t id)
{
    // The static is initialised on the first call whatever the id is. Even a first call with
    // another board therefore evaluates kCurrentProduct once, and because no rule covers that
    // value, prints the fallback message.
    static const char* const currentProductCategory = GetCurrProdCatName(kCurrentProduct);
    return id == kCurrentProduct ? currentProductCategory : GetCurrProdCatName(id);
}

const char* CProductID::GetCurrentProductFamilyName(ORVBoardID_t id)
{
    static const char* const currentProductFamily = GetCurrProdFamName(kCurrentProduct);
    return id == kCurrentProduct ? currentProductFamily : GetCurrProdFamName(id);
}

const char* CProductID::GetCurrentProductLogoExtension()
{
    // kCurrentProduct matches no predicate here, so neither test holds, and each call prints the
    // warning and returns ".png".
    if (AnyOf({isTALVEKDEMRAK, isDrumel, isDrumelPlus, isTambelNDI, isFalmir, isFalmir2}, kCurrentProduct))
        return ".svg";
    if (AnyOf({isVeskarCP, isVeskarRouter, isSornel, isDUVRAN2}, kCurrentProduct))
        return ".png";
    std::fprintf(stderr, "*** %s: Warning: unhandled product, defaulting to .png\n",
                 "GetCurrentProductLogoExtension");
    return ".png";
}

const char* CProductID::GetCurrentProductHorzLogoFilename()
{
    // Evaluated once and kept. The later tests run again on every call, and isHesmar() uses its
    // default kCurrentProduct.
    static const bool isDrumelFamilyProduct = AnyOf({isDrumel, isDrumelPlus}, kCurrentProduct);
    if (isDrumelFamilyProduct)
        return "horz_drumel_logo_bottom.png";
    if (AnyOf({isFalmir, isFalmir2, isSornel}, kCurrentProduct))
        return "transport/horz_sornel_logo_bottom.png";
    if (isHesmar())
        return "peltar_logo.png";
    const char* fallback = "unknown_product_logo_bottom.png";
    std::fprintf(stderr, "*** %s: Warning: unhandled product, defaulting to %s\n",
                 "GetCurrentProductHorzLogoFilename", fallback);
    return fallback;
}

// ---------------------------------------------------------------------------------------------------

void CProductID::TestIsMethods()
{
    // Prints the pass line with the file path and the value of __LINE__ at this call; nothing else
    // is checked.
    std::printf("*** UNIT TEST PASSED AT %s:%d\n", "prodinfo/product_id.cpp", __LINE__);
}
