// Runs one catalogue scenario in a fresh process, for behaviour that happens once per process.
// Answers go to standard output; the catalogue's own messages go to standard error as usual.
// Usage: catalogue_probe <scenario>
#include "product_features.h"
#include "product_id.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using ORVBoardID_t = CProductID::ORVBoardID_t;

// Looked up by a static initialiser that may run before the catalogue's own.
const ORVBoardID_t sBoardSeenBeforeMain = CProductID::GetBoardIDFromProductID("DRUMEL");
const std::string sModelSeenBeforeMain = CProductID::GetModelNameFromBoardID(0x10355900);

void printBoard(ORVBoardID_t boardID)
{
    std::printf("0x%08x\n", boardID);
}

// The loose-name map learns model names and product IDs on the first call, even one that misses.
void extensionOnFirstCall()
{
    printBoard(CProductID::GetBoardIDFromModelName("nothing"));
    printBoard(CProductID::GetBoardIDFromModelName("PELMORA"));
    printBoard(CProductID::GetBoardIDFromModelName("MOSKAR"));
}

// Before any loose-name lookup, the aliases alone are known and an alias lookup does the extension.
void aliasFirst()
{
    printBoard(CProductID::GetBoardIDFromModelName("ORV VESKAR 64x64-12G Router"));
    printBoard(CProductID::GetBoardIDFromModelName("VESKAR 6464-12G"));
}

void staticInitialisers()
{
    printBoard(sBoardSeenBeforeMain);
    std::printf("%s\n", sModelSeenBeforeMain.c_str());
}

void predicatesIdentifyOnce()
{
    for (int round = 0; round < 3; ++round) {
        CProductID::isPelmora(0x10662000);
        CProductID::isVeskar(0x10289300);
        CProductID::isTALVEKDEMRAK();
        CProductID::is("PELMORA", true);
    }
}

void deprecatedNameWarnsOnce()
{
    std::printf("%d\n", CProductID::isDUVRAN21(0x10466000));
    std::printf("%d\n", CProductID::isDUVRAN21(0x10466000));
    std::printf("%d\n", CProductID::isDUVRAN21());
}

void runtimeQueriesStaySilent()
{
    const ORVBoardID_t boards[] = {0x00000000, 0x10597500, 0x10853500, 0x10308000,
                                   0x11002800, 0xFFFFFFFF, 0xDEADBEEF, 0x0770D7C7};
    for (ORVBoardID_t board : boards) {
        std::printf("%d%d%d%d%d\n", CProductFeatures::usesEnetD(board), CProductFeatures::usesUpdateD(board),
                    CProductFeatures::usesNetworkD(board), CProductFeatures::canDisableUpnp(board),
                    CProductFeatures::canUpdateOverUSB(board));
    }
}

void currentCategoryWorkedOutOnce()
{
    std::printf("%s\n", CProductID::GetCurrentProductCategoryName(0x10597500));
    std::printf("%s\n", CProductID::GetCurrentProductCategoryName(CProductID::kCurrentProduct));
    std::printf("[%s]\n", CProductID::GetCurrentProductFamilyName(CProductID::kCurrentProduct));
    std::printf("%s\n", CProductID::GetCurrentProductFamilyName(0x10597500));
}

struct Scenario
{
    const char* name;
    void (*run)();
};

const Scenario kScenarios[] = {
    {"extension", extensionOnFirstCall},
    {"alias-first", aliasFirst},
    {"static-init", staticInitialisers},
    {"identity", predicatesIdentifyOnce},
    {"deprecated", deprecatedNameWarnsOnce},
    {"runtime", runtimeQueriesStaySilent},
    {"current-category", currentCategoryWorkedOutOnce},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    for (const Scenario& scenario : kScenarios) {
        if (std::strcmp(scenario.name, argv[1]) == 0) {
            scenario.run();
            return 0;
        }
    }
    return 2;
}
