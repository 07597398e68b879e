/*
 * Answers which features a board has, in two forms. The tests that take a board ID compare it
 * against the fixed board lists here, or pass it to the header's predicates. The capabilities of
 * the current product instead pass kCurrentProduct to a list of predicates through
 * CurrentProductIsAny or CurrentProductCount. Most of them keep the answer in a function-local
 * static, so it is worked out on the first call and then reused for the rest of the run. Several
 * capabilities just forward to another, so they always agree. The folder, firmware-version and
 * preset functions at the end combine these tests.
 */
#include "product_features.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

using ORVBoardID_t = CProductFeatures::ORVBoardID_t;
using Predicate = bool (*)(ORVBoardID_t);

// Boards that configure their network per interface by parameter number and update through their
// own update service; every other board uses the device-wide named network parameters.
constexpr ORVBoardID_t kEnetdBoards[] = {
    0x10597500, // DRUMEL
    0x10662000, // PELMORA
    0x10684600, 0x10693200, 0x10709400, 0x10724000, 0x10773000,
    0x10773200, 0x10773400, 0x10773600, 0x10829600, // TALVEK and DEMRAK converters
    0x10853500,                                     // Sornel GO
    0x10853502,                                     // Sornel GO2
    0x10922400,                                     // Vimbrel
    0x10944400,                                     // DRUMEL Plus
    0x11013400,                                     // Sarvel-12GAM
    0x11033300,                                     // TALVEK-25
};

// The routers and control panels counted as Veskar boards. Here they only switch off UPnP
// disabling and USB update.
constexpr ORVBoardID_t kVeskarBoards[] = {
    0x10289300, 0x10295500, 0x10308000, 0x10429700, 0x10705300,
    0x10730200, 0x10785700, 0x10795400, 0x10826100, 0x11002800,
};

constexpr ORVBoardID_t kSornelGoBoards[] = {0x10853500, 0x10853502};

constexpr ORVBoardID_t kNoAuthenticationBoard = 0x10922400;
constexpr ORVBoardID_t kDrumelBoard = 0x10597500;
constexpr ORVBoardID_t kDrumelPlusBoard = 0x10944400;

// Linear search of a fixed board list. An ID that is not in the list, including kCurrentProduct
// unless it is listed, gives false.
template <std::size_t N> bool Contains(const ORVBoardID_t (&boards)[N], ORVBoardID_t id)
{
    return std::ranges::find(boards, id) != std::end(boards);
}

// Each predicate is called with kCurrentProduct itself, not a resolved board ID. True as soon as
// one predicate holds; an empty list gives false.
bool CurrentProductIsAny(std::initializer_list<Predicate> predicates)
{
    return std::ranges::any_of(predicates,
                               [](Predicate predicate) { return predicate(CProductID::kCurrentProduct); });
}

// One row of a count table: the count given to a product that matches any of the predicates.
struct CountRule
{
    int count;
    std::initializer_list<Predicate> predicates;
};

// Rules are tried in the order written and the first match wins, so a product matching two rows
// gets the earlier count. For example, canDoEthernets returns 2 before the row for 3 is looked at.
// With no match the result is otherwise.
int CurrentProductCount(std::initializer_list<CountRule> rules, int otherwise)
{
    for (const CountRule& rule : rules) {
        if (CurrentProductIsAny(rule.predicates))
            return rule.count;
    }
    return otherwise;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Tests of a board ID

bool CProductFeatures::usesEnetD(ORVBoardID_t id)
{
    // This test, usesUpdateD and usesNetworkD share kEnetdBoards, so for any ID exactly one of
    // usesEnetD and usesNetworkD is true. These board-ID tests compare the ID as given, without
    // the kCurrentProduct lookup that canDo12g does.
    return Contains(kEnetdBoards, id);
}

bool CProductFeatures::usesUpdateD(ORVBoardID_t id)
{
    return Contains(kEnetdBoards, id);
}

bool CProductFeatures::usesNetworkD(ORVBoardID_t id)
{
    return !Contains(kEnetdBoards, id);
}

bool CProductFeatures::canDisableUpnp(ORVBoardID_t id)
{
    // False for every Veskar board and both Sornel GO boards; true for every other ID, including
    // unknown ones.
    return !Contains(kVeskarBoards, id) && !Contains(kSornelGoBoards, id);
}

bool CProductFeatures::canUpdateOverUSB(ORVBoardID_t id)
{
    return !Contains(kVeskarBoards, id);
}

bool CProductFeatures::supportsAuthentication(ORVBoardID_t id)
{
    // Only the one listed board lacks authentication; any other ID, known or not, has it.
    return id != kNoAuthenticationBoard;
}

bool CProductFeatures::canDo12g(ORVBoardID_t id)
{
    // The predicates here get a real board ID, so kCurrentProduct is first replaced by the running
    // board's ID. Any ID passed in directly is tested as it is.
    if (id == kCurrentProduct)
        id = GetCurrentBoardID();
    return std::ranges::any_of(std::initializer_list<Predicate>{isVeskar1616_12g, isVeskar3232_12g,
                                                                isVeskar6464_12g, isVeskar6464_12g_1,
                                                                isHusvek12G, isVantir},
                               [id](Predicate predicate) { return predicate(id); });
}

// ---------------------------------------------------------------------------------------------------
// Capabilities of the current product, worked out once

bool CProductFeatures::canDoi18n()
{
    // The static is set on the first call in a thread-safe way and never re-evaluated afterwards,
    // so later calls answer for the product seen at that first call.
    static const bool answer = CurrentProductIsAny({isDrumelFamily});
    return answer;
}

bool CProductFeatures::canDol10n(eLocale_t locale)
{
    // Not cached: locale varies per call. A locale value at or above eLocaleCount is refused even
    // on the Drumel family.
    return isDrumelFamily() && static_cast<uint32_t>(locale) < eLocaleCount;
}

bool CProductFeatures::canDoGroup()
{
    static const bool answer = CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isHesmar, isLusmen,
                                                    isHusvek, isHusvekPlus, isHusvek12G, isDrumelPlus});
    return answer;
}

bool CProductFeatures::canDoGang()
{
    // Gang support is defined as group support; change canDoGroup to change both.
    return canDoGroup();
}

bool CProductFeatures::canDoHTTPS()
{
    static const bool answer = CurrentProductIsAny({isDrumelFamily});
    return answer;
}

bool CProductFeatures::hasDashboard()
{
    return false;
}

bool CProductFeatures::canDoTimecode()
{
    static const bool answer =
        CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isHesmar, isLusmen, isHusvek, isHusvekPlus,
                             isHusvek12G, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::canDoRollover()
{
    static const bool answer = CurrentProductIsAny({isMoskar, isLusmen, isHusvek, isHusvekPlus, isHusvek12G});
    return answer;
}

bool CProductFeatures::canDoBenchmark()
{
    static const bool answer = CurrentProductIsAny({isMoskar, isLusmen, isHusvek, isHusvekPlus, isHusvek12G});
    return answer;
}

bool CProductFeatures::canFsckStorage()
{
    // The storage check, the format and the certification all follow canDoBenchmark.
    return canDoBenchmark();
}

bool CProductFeatures::canFormatStorage()
{
    return canDoBenchmark();
}

bool CProductFeatures::canDoStorageCert()
{
    return canDoBenchmark();
}

bool CProductFeatures::shouldUnsafelyOverfillStorage()
{
    static const bool answer = CurrentProductIsAny({isDrumelFamily});
    return answer;
}

bool CProductFeatures::canDoPlayback()
{
    static const bool answer =
        CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isHesmar, isLusmen, isHusvek, isHusvekPlus,
                             isHusvek12G, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::canDoPlayToStream()
{
    static const bool answer = CurrentProductIsAny({isDrumelPlus});
    return answer;
}

bool CProductFeatures::usesReelInUI()
{
    static const bool answer =
        CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isHesmar, isLusmen, isHusvek, isHusvekPlus,
                             isHusvek12G, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::hasFan()
{
    static const bool answer =
        CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isHesmar, isLusmen, isHusvek, isHusvekPlus,
                             isHusvek12G, isFalmir, isFalmir2, isFrameSync, isVantir});
    return answer;
}

bool CProductFeatures::has2ndPS()
{
    static const bool answer = CurrentProductIsAny(
        {isMoskar, isHesmar, isHusvek, isHusvekPlus, isHusvek12G, isFalmir, isFalmir2, isFrameSync});
    return answer;
}

bool CProductFeatures::hasVoltageSensing()
{
    static const bool answer =
        CurrentProductIsAny({isKalmet, isTrivel, isHesmar, isLusmen, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::hasMobileUI()
{
    static const bool answer = CurrentProductIsAny({isKalmet});
    return answer;
}

bool CProductFeatures::hasGenlock()
{
    static const bool answer =
        CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isHesmar, isLusmen, isHusvek, isHusvekPlus,
                             isHusvek12G, isFalmir, isFalmir2, isFrameSync});
    return answer;
}

bool CProductFeatures::canDoPSF()
{
    static const bool answer = CurrentProductIsAny({isZelvar, isZelvarSDI, isMurnelHDMI, isMurnelSDI});
    return answer;
}

bool CProductFeatures::canDoUHDLFR()
{
    static const bool answer = CurrentProductIsAny({isZelvar10g, isZelvar10g2, isZelvar10g2SDI});
    return answer;
}

bool CProductFeatures::canDoWifi()
{
    static const bool answer = CurrentProductIsAny({isKalmet, isVantir});
    return answer;
}

bool CProductFeatures::canDoScheduling()
{
    static const bool answer = CurrentProductIsAny({isDrumelFamily});
    return answer;
}

bool CProductFeatures::hasRecordings()
{
    static const bool answer = CurrentProductIsAny({isDrumelFamily});
    return answer;
}

bool CProductFeatures::canDoHDMIOverlay()
{
    static const bool answer = CurrentProductIsAny({isDrumelPlus});
    return answer;
}

bool CProductFeatures::canDoH264Encode()
{
    static const bool answer = CurrentProductIsAny({isDrumelFamily, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::canDoH265Encode()
{
    static const bool answer = CurrentProductIsAny({isFalmir2});
    return answer;
}

bool CProductFeatures::canDoLUTs()
{
    return false;
}

bool CProductFeatures::canDoHeight(int height)
{
    // Only Lusmen has a limit. A height of 720 passes and 576 is refused; every other product
    // accepts any height.
    constexpr int kLargestUnsupportedHeight = 719;
    return !isLusmen() || height > kLargestUnsupportedHeight;
}

bool CProductFeatures::canDoJogFrames()
{
    static const bool answer = CurrentProductIsAny({isKalmet, isTrivel, isMoskar, isLusmen, isHusvek});
    return answer;
}

bool CProductFeatures::isMultiChannel()
{
    static const bool answer = CurrentProductIsAny({isHusvekPlus, isFalmir, isFalmir2, isTambelNDI});
    return answer;
}

bool CProductFeatures::usesFlashFileSystem()
{
    static const bool answer =
        CurrentProductIsAny({isPelmora, isDrumelFamily, isTALVEKDEMRAK, isTambelNDI, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::canDoContainerTypeTS()
{
    static const bool answer = CurrentProductIsAny({isDrumel});
    return answer;
}

bool CProductFeatures::shouldEraseAllPresets()
{
    static const bool answer = CurrentProductIsAny({isTambelNDI, isDrumelFamily, isTALVEKDEMRAK, isVeskar});
    return answer;
}

bool CProductFeatures::shouldEraseLayoutImages()
{
    static const bool answer = CurrentProductIsAny({isDrumelPlus});
    return answer;
}

bool CProductFeatures::needsUnpriviligedWriteAccessToMediaDir()
{
    static const bool answer = CurrentProductIsAny(
        {isLusmen, isHesmar, isJustPlainHusvek, isHusvekPlus, isHusvek12G, isFalmir, isFalmir2});
    return answer;
}

bool CProductFeatures::canDoSalvo()
{
    static const bool answer = CurrentProductIsAny({isVeskarCP80, isVeskarRouter});
    return answer;
}

int CProductFeatures::canDoSDIsIn()
{
    // A product found in no row reports 0 SDI inputs.
    static const int count = CurrentProductCount(
        {
            {1, {isMurnelSDI, isMurnel10g2SDI, isKalmet, isTrivel, isVantir}},
            {2, {isMoskar, isDUVRAN1X, isDUVRAN2, isIldrin}},
            {4, {isLusmen, isPeskal, isWeskol, isHusvek, isFalmir, isFalmir2}},
            {16, {isVeskar1604, isVeskar1616, isVeskar1616_12g}},
            {32, {isVeskar3232, isVeskar3232_12g}},
            {64, {isVeskar6464, isVeskar6464_12g}},
        },
        0);
    return count;
}

int CProductFeatures::canDoHDMIsIn()
{
    static const int count =
        CurrentProductCount({{1,
                              {isMurnelHDMI, isMurnel10g2HDMI, isKalmet, isTrivel, isMoskar, isHusvek,
                               isFalmir, isFalmir2, isDUVRAN1X, isDUVRAN2}}},
                            0);
    return count;
}

int CProductFeatures::canDoEthernets()
{
    // Unlike the input counts, the default is 1 network interface, not 0.
    static const int count = CurrentProductCount(
        {
            {2, {isZelvar, isZelvarSDI, isMurnelHDMI, isMurnelSDI, isZelvar10g}},
            {3, {isMurnel10g2HDMI, isMurnel10g2SDI, isZelvar10g2, isZelvar10g2SDI}},
        },
        1);
    return count;
}

// ---------------------------------------------------------------------------------------------------
// Folders on the device

const char* CProductFeatures::GetPersistentUserPartition(ORVBoardID_t id)
{
    // The returned pointers are either string literals or this static string, so they stay valid
    // for the whole run.
    static const std::string defaultPartition = "/var/user/content";
    if (id == kCurrentProduct)
        id = GetCurrentBoardID();
    // These predicates are tried before isDrumelPlus, so a board that matches both gets
    // /mnt/config.
    for (Predicate predicate : {isDrumel, isTALVEKDEMRAK, isFalmir, isFalmir2, isPelmora, isVantir}) {
        if (predicate(id))
            return "/mnt/config";
    }
    // Drumel Plus gets the same text as the default, but without the warning.
    if (isDrumelPlus(id))
        return "/var/user/content";
    // Any other board gets a warning on stderr and the default partition.
    std::fprintf(stderr, "*** %s: Warning: unhandled product, defaulting to %s\n",
                 "GetPersistentUserPartition", defaultPartition.c_str());
    return defaultPartition.c_str();
}

const char* CProductFeatures::GetPersistentSchedulerPath(ORVBoardID_t id)
{
    if (id == kCurrentProduct)
        id = GetCurrentBoardID();
    // Both statics are built on the first call, whatever ID is passed. They use the Drumel and
    // Drumel Plus IDs directly, so their values do not depend on the running product.
    static const std::string drumelPath = GetPersistentUserPartition(kDrumelBoard);
    static const std::string drumelPlusPath =
        std::string(GetPersistentUserPartition(kDrumelPlusBoard)) + "/schedules";
    if (id == kDrumelBoard)
        return drumelPath.c_str();
    if (id == kDrumelPlusBoard)
        return drumelPlusPath.c_str();
    // For any other board the returned text is this message, after a warning on stderr.
    const char* fallback = "No known path for scheduler";
    std::fprintf(stderr, "*** %s: Warning: unhandled product, defaulting to \"%s\"\n",
                 "GetPersistentSchedulerPath", fallback);
    return fallback;
}

// ---------------------------------------------------------------------------------------------------
// Firmware images and presets

bool CProductFeatures::isHighEnoughImageVersion(uint32_t imageVersion)
{
    // Only the products listed need a minimum image version; every other product accepts any
    // version. The comparison is a plain 32-bit compare: on Trivel, 0x02000500 is below
    // 0x02010000, so the image is too old, while 0x02010000 itself passes. The Veskar router rule
    // only applies when the current board can do 12G.
    const bool tooOld = (isTrivel() && imageVersion < 0x02010000) ||
                        (isVeskarRouter() && canDo12g() && imageVersion < 0x04040100) ||
                        (isVeskarCP40() && imageVersion < 0x01030000) ||
                        (isVeskarCP80() && imageVersion < 0x04020000) ||
                        (isVeskar6464_12g_1() && imageVersion < 0x04090003);
    return !tooOld;
}

bool CProductFeatures::arePresetsCompatibleBetween(ORVBoardID_t a, ORVBoardID_t b)
{
    struct BoardPair
    {
        ORVBoardID_t lo;
        ORVBoardID_t hi;
    };
    // Boards that share a model name.
    constexpr BoardPair kSameModel[] = {{0x00000000, 0x20111221}, {0x10826100, 0x11002800}};
    if (a == b)
        return true;
    // Ordering the pair makes the test symmetric, so the rows of kSameModel must store the smaller
    // ID first. For example, (0x11002800, 0x10826100) becomes lo 0x10826100 and hi 0x11002800,
    // which matches the second row.
    const ORVBoardID_t lo = std::min(a, b);
    const ORVBoardID_t hi = std::max(a, b);
    return std::ranges::any_of(kSameModel,
                               [lo, hi](const BoardPair& pair) { return pair.lo == lo && pair.hi == hi; });
}

int CProductFeatures::presetsConfirmationTypeRequired(ORVBoardID_t a, ORVBoardID_t b)
{
    if (a == b)
        return 0;
    // Checking a == b first means two identical non-Veskar boards get 0, not 4. Otherwise 4 is
    // returned when either board is not Veskar.
    if (!isVeskar(a) || !isVeskar(b))
        return 4;
    // Two routers give 1 when both or neither can do 12G, and 2 when only one can. Two Veskar
    // boards that are not both routers give 3.
    if (isVeskarRouter(a) && isVeskarRouter(b))
        return canDo12g(a) == canDo12g(b) ? 1 : 2;
    return 3;
}
