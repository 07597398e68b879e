// Feature queries: the board-ID tests over every board and the special values, the queries of the
// current product, the device folders and the preset rules.
#include "catalogue_boards.h"
#include "product_features.h"
#include "stderr_capture.h"

#include <QtTest>

#include <type_traits>

using ORVBoardID_t = CProductID::ORVBoardID_t;

// Each slot calls static CProductFeatures queries, either with a board ID or with none for the
// running product. It compares the answers and, through StderrCapture, what the queries write to
// standard error.
class TestCatalogueFeatures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void boardQueries_data();
    void boardQueries();
    void currentProductQueries();
    void persistentFolders_data();
    void persistentFolders();
    void presetCompatibility_data();
    void presetCompatibility();
    void presetConfirmation_data();
    void presetConfirmation();
    void featuresObjectIsAnInterfaceWithoutData();
};

// canDo12g goes through the predicates, whose first use reports once per process.
void TestCatalogueFeatures::initTestCase()
{
    // QVERIFY ends the slot as failed if the capture could not be set up, so nothing runs
    // unobserved.
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // Board 0 is arbitrary here; only the side effect of a first predicate call matters, and its
    // result is ignored.
    CProductID::isPelmora(0);
    // The taken text is dropped on purpose; its exact wording is checked in a fresh process by the
    // "identity" scenario of the once-per-process test.
    capture.take();
}

// One row per board ID with five expected flags, written as a local Row array so each line reads
// as one table entry.
void TestCatalogueFeatures::boardQueries_data()
{
    QTest::addColumn<ORVBoardID_t>("boardID");
    QTest::addColumn<bool>("enetd");
    QTest::addColumn<bool>("upnp");
    QTest::addColumn<bool>("usbUpdate");
    QTest::addColumn<bool>("authentication");
    QTest::addColumn<bool>("twelveG");

    // Row fields follow the column order added above, and the values streamed into each row must
    // keep that same order, because QTest assigns streamed values to columns by position.
    struct Row
    {
        ORVBoardID_t boardID;
        bool enetd;
        bool upnp;
        bool usbUpdate;
        bool authentication;
        bool twelveG;
    };
    // clang-format off
    const Row rows[] = {
        //            enetd  upnp   usb    auth   12G
        {0x00000000, false, true,  true,  true,  false},
        {0x10207701, false, true,  true,  true,  false},
        {0x10244100, false, true,  true,  true,  false},
        {0x10271000, false, true,  true,  true,  false},
        {0x10289300, false, false, false, true,  false}, // VESKAR 1616
        {0x10295500, false, false, false, true,  false}, // VESKAR 1604
        {0x10308000, false, false, false, true,  false}, // VESKAR CP
        {0x10327200, false, true,  true,  true,  false},
        {0x10355900, false, true,  true,  true,  false},
        {0x10393100, false, true,  true,  true,  false},
        {0x10424900, false, true,  true,  true,  false},
        {0x10429700, false, false, false, true,  false}, // VESKAR 3232
        {0x10466000, false, true,  true,  true,  false},
        {0x10592600, false, true,  true,  true,  false},
        {0x10597500, true,  true,  true,  true,  false}, // DRUMEL
        {0x10621000, false, true,  true,  true,  false},
        {0x10625300, false, true,  true,  true,  false},
        {0x10662000, true,  true,  true,  true,  false}, // PELMORA
        {0x10684600, true,  true,  true,  true,  false},
        {0x10693200, true,  true,  true,  true,  false},
        {0x10705300, false, false, false, true,  false}, // VESKAR 6464
        {0x10709400, true,  true,  true,  true,  false},
        {0x10724000, true,  true,  true,  true,  false},
        {0x10730200, false, false, false, true,  false}, // VESKAR CP2
        {0x10732000, false, true,  true,  true,  false},
        {0x10753600, false, true,  true,  true,  false},
        {0x10773000, true,  true,  true,  true,  false},
        {0x10773200, true,  true,  true,  true,  false},
        {0x10773400, true,  true,  true,  true,  false},
        {0x10773600, true,  true,  true,  true,  false},
        {0x10785700, false, false, false, true,  true },  // VESKAR 1616-12G
        {0x10795400, false, false, false, true,  true },  // VESKAR 3232-12G
        {0x10826100, false, false, false, true,  true },  // VESKAR 6464-12G
        {0x10829600, true,  true,  true,  true,  false},
        {0x10835400, false, true,  true,  true,  false},
        {0x10853500, true,  false, true,  true,  false}, // Sornel GO
        {0x10853502, true,  false, true,  true,  false}, // Sornel GO2
        {0x10882800, false, true,  true,  true,  false},
        {0x10901300, false, true,  true,  true,  true },  // Sornel Ultra 12G
        {0x10922400, true,  true,  true,  false, true },  // Vimbrel
        {0x10944400, true,  true,  true,  true,  false}, // DRUMEL Plus
        {0x11001200, false, true,  true,  true,  false},
        {0x11001300, false, true,  true,  true,  false},
        {0x11002800, false, false, false, true,  true },  // VESKAR 6464-12G, second board
        {0x11013400, true,  true,  true,  true,  false}, // Sarvel-12GAM
        {0x11017700, false, true,  true,  true,  false},
        {0x11033300, true,  true,  true,  true,  false}, // TALVEK-25
        {0x20111221, false, true,  true,  true,  false},
        {0xFFFFFFFF, false, true,  true,  true,  false},
        {0xDEADBEEF, false, true,  true,  true,  false},
        {0x0770D7C7, false, true,  true,  true,  false},
    };
    // clang-format on
    for (const Row& row : rows) {
        // The last rows hold IDs with no named model: 0x20111221 and the three special values.
        // They expect the default answers: no enetd, UPnP can be disabled, USB update,
        // authentication and no 12G. Vimbrel is the only row without authentication; the two
        // Sornel GO rows are the only enetd boards that cannot disable UPnP.
        QTest::newRow(boardTag(row.boardID))
            << row.boardID << row.enetd << row.upnp << row.usbUpdate << row.authentication << row.twelveG;
    }
}

// The enetd column drives three checks: usesUpdateD must agree with usesEnetD, and usesNetworkD
// must be its opposite. So every board answers yes to exactly one of usesEnetD and usesNetworkD.
void TestCatalogueFeatures::boardQueries()
{
    QFETCH(ORVBoardID_t, boardID);
    QFETCH(bool, enetd);
    QFETCH(bool, upnp);
    QFETCH(bool, usbUpdate);
    QFETCH(bool, authentication);
    QFETCH(bool, twelveG);

    // The queries the program uses at run time report nothing.
    StderrCapture capture;
    QVERIFY(capture.isActive());
    QCOMPARE(CProductFeatures::usesEnetD(boardID), enetd);
    QCOMPARE(CProductFeatures::usesUpdateD(boardID), enetd);
    QCOMPARE(CProductFeatures::usesNetworkD(boardID), !enetd);
    QCOMPARE(CProductFeatures::canDisableUpnp(boardID), upnp);
    QCOMPARE(CProductFeatures::canUpdateOverUSB(boardID), usbUpdate);
    // An empty take means the first five queries wrote nothing to standard error, for every row
    // including the special values.
    QCOMPARE(capture.take(), QByteArray());

    // These two checks run after the capture has been read, so anything they print is not
    // compared; only their results are.
    QCOMPARE(CProductFeatures::supportsAuthentication(boardID), authentication);
    QCOMPARE(CProductFeatures::canDo12g(boardID), twelveG);
}

// The current product is no model: every capability is absent and the counts are the fallbacks.
void TestCatalogueFeatures::currentProductQueries()
{
    using F = CProductFeatures;
    // Every board-less boolean query is gathered in order, and the number in a failure message is
    // its position in this list: canDoi18n is #0 and canDo12g is the last. Inserting a query in
    // the middle renumbers the ones after it.
    const bool capabilities[] = {
        F::canDoi18n(),
        F::canDol10n(F::eLocale_t(0)),
        F::canDoGroup(),
        F::canDoGang(),
        F::canDoHTTPS(),
        F::hasDashboard(),
        F::canDoTimecode(),
        F::canDoRollover(),
        F::canDoBenchmark(),
        F::canFsckStorage(),
        F::canFormatStorage(),
        F::canDoStorageCert(),
        F::shouldUnsafelyOverfillStorage(),
        F::canDoPlayback(),
        F::canDoPlayToStream(),
        F::usesReelInUI(),
        F::hasFan(),
        F::has2ndPS(),
        F::hasVoltageSensing(),
        F::hasMobileUI(),
        F::hasGenlock(),
        F::canDoPSF(),
        F::canDoUHDLFR(),
        F::canDoWifi(),
        F::canDoScheduling(),
        F::hasRecordings(),
        F::canDoHDMIOverlay(),
        F::canDoH264Encode(),
        F::canDoH265Encode(),
        F::canDoLUTs(),
        F::canDoJogFrames(),
        F::isMultiChannel(),
        F::usesFlashFileSystem(),
        F::canDoContainerTypeTS(),
        F::shouldEraseAllPresets(),
        F::shouldEraseLayoutImages(),
        F::needsUnpriviligedWriteAccessToMediaDir(),
        F::canDoSalvo(),
        F::canDo12g(),
    };
    // std::size of a built-in array is its element count at compile time, so the loop follows the
    // list as it grows.
    for (std::size_t i = 0; i < std::size(capabilities); ++i)
        QVERIFY2(!capabilities[i], qPrintable(QStringLiteral("capability #%1").arg(i)));
    // Both 719 and 720 are accepted, so the current product refuses neither height on either side
    // of 720.
    QVERIFY(F::canDoHeight(719));
    QVERIFY(F::canDoHeight(720));
    // The fallback counts are zero for canDoSDIsIn and canDoHDMIsIn, and one for canDoEthernets.
    QCOMPARE(F::canDoSDIsIn(), 0);
    QCOMPARE(F::canDoHDMIsIn(), 0);
    QCOMPARE(F::canDoEthernets(), 1);
    // Image version 0 already counts as high enough, so the lowest possible value passes.
    QVERIFY(F::isHighEnoughImageVersion(0));
}

// An empty userPartition column marks a row whose partition lookup falls back. The schedulerPath
// column always holds the expected text, and the fallback text doubles as the marker for the
// scheduler warning.
void TestCatalogueFeatures::persistentFolders_data()
{
    QTest::addColumn<ORVBoardID_t>("boardID");
    QTest::addColumn<QByteArray>("userPartition");
    QTest::addColumn<QByteArray>("schedulerPath");

    // This same text appears inside the expected scheduler warning, so any row that expects it
    // also expects that warning.
    const QByteArray noScheduler = "No known path for scheduler";
    // DRUMEL keeps schedules in its config partition itself, while DRUMEL Plus uses a subfolder of
    // its user content partition.
    QTest::newRow("DRUMEL") << 0x10597500u << QByteArray("/mnt/config") << QByteArray("/mnt/config");
    QTest::newRow("DRUMEL Plus") << 0x10944400u << QByteArray("/var/user/content")
                                 << QByteArray("/var/user/content/schedules");
    QTest::newRow("TALVEK-1G-HDMI") << 0x10684600u << QByteArray("/mnt/config") << noScheduler;
    QTest::newRow("PELMORA") << 0x10662000u << QByteArray("/mnt/config") << noScheduler;
    QTest::newRow("Vimbrel") << 0x10922400u << QByteArray("/mnt/config") << noScheduler;
    QTest::newRow("Sornel GO2") << 0x10853502u << QByteArray("/mnt/config") << noScheduler;
    // VESKAR 1616 and the current-product row have no partition rule, so each expects the fallback
    // folder together with the warning.
    QTest::newRow("VESKAR 1616") << 0x10289300u << QByteArray() << noScheduler;
    QTest::newRow("current product") << 0x0770D7C7u << QByteArray() << noScheduler;
}

// Each lookup is followed by its own take(), so a warning is matched to the call that wrote it
// rather than to the other lookup.
void TestCatalogueFeatures::persistentFolders()
{
    QFETCH(ORVBoardID_t, boardID);
    QFETCH(QByteArray, userPartition);
    QFETCH(QByteArray, schedulerPath);
    StderrCapture capture;
    QVERIFY(capture.isActive());

    // An empty expectation stands for the fallback folder, announced with a warning.
    const QByteArray partition = userPartition.isEmpty() ? QByteArray("/var/user/content") : userPartition;
    // Wrapping the returned char pointer in QByteArray makes the comparison by content, not by
    // address.
    QCOMPARE(QByteArray(CProductFeatures::GetPersistentUserPartition(boardID)), partition);
    QCOMPARE(capture.take(), userPartition.isEmpty() ? QByteArray("*** GetPersistentUserPartition: Warning: "
                                                                  "unhandled product, defaulting to "
                                                                  "/var/user/content\n")
                                                     : QByteArray());

    // The fallback text appears in double quotes inside this warning, unlike the partition
    // warning, which prints its folder bare.
    const QByteArray schedulerWarning = "*** GetPersistentSchedulerPath: Warning: unhandled product, "
                                        "defaulting to \"No known path for scheduler\"\n";
    QCOMPARE(QByteArray(CProductFeatures::GetPersistentSchedulerPath(boardID)), schedulerPath);
    // The scheduler fallback is recognised by its text rather than by an empty column, because the
    // expected scheduler column is never empty.
    QCOMPARE(capture.take(),
             schedulerPath == "No known path for scheduler" ? schedulerWarning : QByteArray());
}

// The two cross-board compatible pairs are listed in both orders, so the rule is checked to be
// symmetric for them.
void TestCatalogueFeatures::presetCompatibility_data()
{
    QTest::addColumn<ORVBoardID_t>("a");
    QTest::addColumn<ORVBoardID_t>("b");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("same board") << 0x10597500u << 0x10597500u << true;
    // 0x20111221 and 0 are compatible, although the predicates test makes isDUVRAN2 true only for
    // 0.
    QTest::newRow("two DUVRAN2 boards") << 0x20111221u << 0x00000000u << true;
    QTest::newRow("two DUVRAN2 boards, reversed") << 0x00000000u << 0x20111221u << true;
    // The two 6464-12G IDs share presets in either order, matching their shared model name in the
    // lookups test.
    QTest::newRow("two VESKAR 6464-12G boards") << 0x11002800u << 0x10826100u << true;
    QTest::newRow("two VESKAR 6464-12G boards, reversed") << 0x10826100u << 0x11002800u << true;
    // Two 12G routers of different sizes are not compatible; here 6464-12G is paired with
    // 1616-12G.
    QTest::newRow("different routers") << 0x10826100u << 0x10785700u << false;
    // A DUVRAN2 board and a VESKAR router do not share presets.
    QTest::newRow("DUVRAN2 with a 6464-12G") << 0x00000000u << 0x11002800u << false;
}

void TestCatalogueFeatures::presetCompatibility()
{
    QFETCH(ORVBoardID_t, a);
    QFETCH(ORVBoardID_t, b);
    QFETCH(bool, compatible);
    // Arguments are passed in the row's order only; symmetry is covered by the reversed rows.
    QCOMPARE(CProductFeatures::arePresetsCompatibleBetween(a, b), compatible);
}

// The int column holds the confirmation type returned. The rows show 0 for the same board, 1 for
// two routers of one speed, 2 for routers of two speeds, 3 when a control panel is first, and 4
// for the remaining mixes.
void TestCatalogueFeatures::presetConfirmation_data()
{
    QTest::addColumn<ORVBoardID_t>("a");
    QTest::addColumn<ORVBoardID_t>("b");
    QTest::addColumn<int>("confirmation");
    QTest::newRow("same router") << 0x10289300u << 0x10289300u << 0;
    // The same board needs no confirmation (0), whether or not it is a VESKAR.
    QTest::newRow("same non-VESKAR board") << 0x10597500u << 0x10597500u << 0;
    // A router with a recorder gives 4 in both orders.
    QTest::newRow("router with a recorder") << 0x10289300u << 0x10597500u << 4;
    QTest::newRow("recorder with a router") << 0x10597500u << 0x10289300u << 4;
    // Two different non-VESKAR boards also need type 4, the same as a router paired with a
    // recorder.
    QTest::newRow("two non-VESKAR boards") << 0x10597500u << 0x10944400u << 4;
    // 1616 and 3232 are both non-12G routers and give 1; two 6464-12G boards give 1 as well.
    QTest::newRow("routers of one speed") << 0x10289300u << 0x10429700u << 1;
    QTest::newRow("12G routers") << 0x10826100u << 0x11002800u << 1;
    // A 1616 paired with a 1616-12G spans two speeds and gives 2.
    QTest::newRow("routers of two speeds") << 0x10289300u << 0x10785700u << 2;
    // The panel rows put a panel first; a panel paired with a router or with another panel gives
    // 3.
    QTest::newRow("panel with a router") << 0x10308000u << 0x10289300u << 3;
    QTest::newRow("two panels") << 0x10308000u << 0x10730200u << 3;
}

void TestCatalogueFeatures::presetConfirmation()
{
    QFETCH(ORVBoardID_t, a);
    QFETCH(ORVBoardID_t, b);
    QFETCH(int, confirmation);
    QCOMPARE(CProductFeatures::presetsConfirmationTypeRequired(a, b), confirmation);
}

// These checks run at compile time except the last line, which shows a plain instance answers the
// same as the static calls.
void TestCatalogueFeatures::featuresObjectIsAnInterfaceWithoutData()
{
    static_assert(std::is_polymorphic_v<CProductFeatures>);
    // A size of one pointer leaves no room for data members beside the virtual table pointer.
    static_assert(sizeof(CProductFeatures) == sizeof(void*), "nothing but the virtual table pointer");
    // The pointer conversion fails when CProductID is not a public base, so CProductID members
    // cannot be reached through a CProductFeatures pointer.
    static_assert(!std::is_convertible_v<CProductFeatures*, CProductID*>, "the catalogue base is not public");
    CProductFeatures features;
    // 0x10597500 is DRUMEL, which uses enetd in the board table.
    QVERIFY(features.usesEnetD(0x10597500));
}

// QTEST_APPLESS_MAIN runs the slots without creating an application object; none of these tests
// needs an event loop.
QTEST_APPLESS_MAIN(TestCatalogueFeatures)
#include "tst_catalogue_features.moc"
