// Per-model feature queries over the catalogue.
//
// Four board-ID queries steer the rest of the program (usesEnetD, usesUpdateD, canDisableUpnp,
// canUpdateOverUSB); they are plain tests of the board ID, safe from any thread and silent. The
// queries without a board answer for the current product, which in this program is no model.
#pragma once

#include "product_id.h"

#include <cstdint>

class CProductFeatures : CProductID
{
public:
    using ORVBoardID_t = CProductID::ORVBoardID_t;

    enum eLocale_t : uint32_t
    {
        eLocaleCount = 4 // locales below this value are supported
    };

    virtual ~CProductFeatures() = default;

    // Tests of a board ID.
    static bool usesEnetD(ORVBoardID_t id);
    static bool usesUpdateD(ORVBoardID_t id);
    static bool usesNetworkD(ORVBoardID_t id);
    static bool canDisableUpnp(ORVBoardID_t id);
    static bool canUpdateOverUSB(ORVBoardID_t id);
    static bool supportsAuthentication(ORVBoardID_t id);
    static bool canDo12g(ORVBoardID_t id = kCurrentProduct);

    // Capabilities of the current product.
    static bool canDoi18n();
    static bool canDol10n(eLocale_t locale);
    static bool canDoGroup();
    static bool canDoGang();
    static bool canDoHTTPS();
    static bool hasDashboard();
    static bool canDoTimecode();
    static bool canDoRollover();
    static bool canDoBenchmark();
    static bool canFsckStorage();
    static bool canFormatStorage();
    static bool canDoStorageCert();
    static bool shouldUnsafelyOverfillStorage();
    static bool canDoPlayback();
    static bool canDoPlayToStream();
    static bool usesReelInUI();
    static bool hasFan();
    static bool has2ndPS();
    static bool hasVoltageSensing();
    static bool hasMobileUI();
    static bool hasGenlock();
    static bool canDoPSF();
    static bool canDoUHDLFR();
    static bool canDoWifi();
    static bool canDoScheduling();
    static bool hasRecordings();
    static bool canDoHDMIOverlay();
    static bool canDoH264Encode();
    static bool canDoH265Encode();
    static bool canDoLUTs();
    static bool canDoHeight(int height);
    static bool canDoJogFrames();
    static bool isMultiChannel();
    static bool usesFlashFileSystem();
    static bool canDoContainerTypeTS();
    static bool shouldEraseAllPresets();
    static bool shouldEraseLayoutImages();
    static bool needsUnpriviligedWriteAccessToMediaDir();
    static bool canDoSalvo();

    // Counts for the current product.
    static int canDoSDIsIn();
    static int canDoHDMIsIn();
    static int canDoEthernets();

    // Folders on the device, warnings on standard error for boards without one.
    static const char* GetPersistentUserPartition(ORVBoardID_t id = kCurrentProduct);
    static const char* GetPersistentSchedulerPath(ORVBoardID_t id = kCurrentProduct);

    static bool isHighEnoughImageVersion(uint32_t imageVersion);

    // Presets move freely between two boards of one model name.
    static bool arePresetsCompatibleBetween(ORVBoardID_t a, ORVBoardID_t b);
    // 0 same board; 1 two routers of the same 12G ability; 2 two routers that differ in 12G ability;
    // 3 two VESKAR boards of which one or both are control panels; 4 any other pair.
    static int presetsConfirmationTypeRequired(ORVBoardID_t a, ORVBoardID_t b);
};
