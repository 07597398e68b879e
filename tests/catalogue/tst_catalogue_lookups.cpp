// Lookups between product-ID texts, board IDs, model names and loose spellings. The one-time
// extension of the loose-name map on the first call in a process is checked in a process of its own
// (catalogue_probe); here it has happened before the first loose-name test reads anything.
#include "catalogue_boards.h"
#include "product_id.h"
#include "stderr_capture.h"

#include <QtTest>

#include <string>

using ORVBoardID_t = CProductID::ORVBoardID_t;

// Looks up board IDs from product-ID texts and loose names, model names from board IDs, and the
// fuzzy form of names. It checks both results and the exact report lines on standard error.
class TestCatalogueLookups : public QObject
{
    Q_OBJECT

private slots:
    void productIDMatchesExactly_data();
    void productIDMatchesExactly();
    void productIDMissReports_data();
    void productIDMissReports();
    void looseNames_data();
    void looseNames();
    void looseNameMissReports_data();
    void looseNameMissReports();
    void modelNameRoundTrip_data();
    void modelNameRoundTrip();
    void unknownBoardHasUnknownModel_data();
    void unknownBoardHasUnknownModel();
    void fuzzyName_data();
    void fuzzyName();
    void initMapsAgainChangesNothing();
    void currentProductPlaceholders();
};

// One row per product-ID text of each expected board, so a board with several product IDs gets
// several rows that all expect its board ID.
void TestCatalogueLookups::productIDMatchesExactly_data()
{
    QTest::addColumn<QByteArray>("productID");
    QTest::addColumn<ORVBoardID_t>("boardID");
    for (const ExpectedBoard& board : expectedBoards()) {
        for (const char* productID : board.productIDs)
            QTest::newRow(productID) << QByteArray(productID) << board.boardID;
    }
}

void TestCatalogueLookups::productIDMatchesExactly()
{
    QFETCH(QByteArray, productID);
    QFETCH(ORVBoardID_t, boardID);
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // An exact hit must write nothing to standard error.
    QCOMPARE(CProductID::GetBoardIDFromProductID(productID.toStdString()), boardID);
    QCOMPARE(capture.take(), QByteArray());
}

void TestCatalogueLookups::productIDMissReports_data()
{
    QTest::addColumn<QByteArray>("productID");
    QTest::addColumn<QByteArray>("shown"); // as the line writes it; empty: as given
    // Case changes, spaces, loose spellings, prefixes and aliases all miss here.
    // GetBoardIDFromModelName accepts several of these same spellings in looseNames.
    QTest::newRow("lower case") << QByteArray("veskar-router-1616") << QByteArray();
    QTest::newRow("trailing space") << QByteArray("VESKAR-ROUTER-1616 ") << QByteArray();
    QTest::newRow("model name, not product ID") << QByteArray("Sornel Rack") << QByteArray();
    QTest::newRow("loose spelling of a product ID") << QByteArray("VESKAR ROUTER 1616") << QByteArray();
    QTest::newRow("prefix of a product ID") << QByteArray("VESKAR-ROUTER") << QByteArray();
    QTest::newRow("alias") << QByteArray("HesmarPPC") << QByteArray();
    // Empty text misses too, and its line shows empty quotes.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // What a device sends must not reach the terminal as control sequences.
    QTest::newRow("terminal escape sequence")
        << QByteArray("\x1b]0;owned\x07\x1b[2J") << QByteArray("\\x1b]0;owned\\x07\\x1b[2J");
    // Control bytes are shown as \x plus two lowercase hex digits, so CR LF TAB become \x0d\x0a
    // and \x09.
    QTest::newRow("line breaks and tab") << QByteArray("A\r\nB\t") << QByteArray("A\\x0d\\x0aB\\x09");
    // The explicit size 5 keeps the NUL inside the QByteArray instead of ending the literal, and
    // toStdString passes it on.
    QTest::newRow("embedded NUL") << QByteArray("AB\0CD", 5) << QByteArray("AB\\x00CD");
    // The byte 0x7f and every byte above it are escaped too, so a two-byte UTF-8 letter appears as
    // two escapes.
    QTest::newRow("delete and high bytes")
        << QByteArray("\x7f\x9b\xc3\xa9") << QByteArray("\\x7f\\x9b\\xc3\\xa9");
    // Quotes and backslashes get a backslash in front, so the quoted text in the line cannot end
    // early.
    QTest::newRow("quote and backslash")
        << QByteArray("say \"hi\" \\ bye") << QByteArray("say \\\"hi\\\" \\\\ bye");
}

void TestCatalogueLookups::productIDMissReports()
{
    QFETCH(QByteArray, productID);
    QFETCH(QByteArray, shown);
    // An empty shown column means the text appears unchanged. The "empty" row stays empty and
    // expects "" in the line.
    if (shown.isEmpty()) {
        shown = productID;
    }
    StderrCapture capture;
    QVERIFY(capture.isActive());
    QCOMPARE(CProductID::GetBoardIDFromProductID(productID.toStdString()), CProductID::kUndefinedBoardID);
    // Adding a C string to a QByteArray yields a QByteArray, so the whole expected line compares
    // byte for byte.
    QCOMPARE(capture.take(),
             "GetBoardIDFromProductID: Failed to find a board ID for productID \"" + shown + "\"\n");
}

// GetBoardIDFromModelName matches aliases, model names and product IDs regardless of case, spaces
// and hyphens. For example, "ORVVESKAR16X4ROUTER" finds the same board as "ORV VESKAR 16x4
// Router".
void TestCatalogueLookups::looseNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<ORVBoardID_t>("boardID");
    QTest::newRow("alias as written") << QByteArray("ORV VESKAR 16x4 Router") << 0x10295500u;
    QTest::newRow("alias lower case") << QByteArray("orv veskar 16x4 router") << 0x10295500u;
    QTest::newRow("alias with hyphens") << QByteArray("ORV-VESKAR-16x4-Router") << 0x10295500u;
    QTest::newRow("alias run together") << QByteArray("ORVVESKAR16X4ROUTER") << 0x10295500u;
    QTest::newRow("alias CP40") << QByteArray("Veskar CP40") << 0x10308000u;
    QTest::newRow("alias remote panel") << QByteArray("ORV VESKAR 32x32 Remote Panel") << 0x10730200u;
    QTest::newRow("alias SornelRack") << QByteArray("ORV SornelRack") << 0x10355900u;
    QTest::newRow("model name") << QByteArray("Sornel Rack") << 0x10355900u;
    QTest::newRow("model name run together") << QByteArray("SornelRack") << 0x10355900u;
    QTest::newRow("model name lower with hyphen") << QByteArray("sornel-rack") << 0x10355900u;
    QTest::newRow("product ID") << QByteArray("MOSKAR") << 0x10355900u;
    // The underscore is kept by the loose form, and "duvran2_r" still matches, because the product
    // ID DUVRAN2_R also keeps it.
    QTest::newRow("product ID with underscore") << QByteArray("duvran2_r") << 0x00000000u;
    QTest::newRow("product ID with space") << QByteArray("ferun4") << 0x10271000u;
    // Where two boards share a name, "DUVRAN2" yields 0, while "VESKAR 6464-12G" yields the second
    // board, 0x11002800.
    QTest::newRow("DUVRAN2 overwritten back to first board") << QByteArray("DUVRAN2") << 0x00000000u;
    QTest::newRow("VESKAR 6464-12G overwritten by second board")
        << QByteArray("VESKAR 6464-12G") << 0x11002800u;
    // The alias and product ID of the first 6464-12G board still find 0x10826100, so only the
    // shared model name points elsewhere.
    QTest::newRow("alias of first 6464-12G keeps its board")
        << QByteArray("ORV VESKAR 64x64-12G Router") << 0x10826100u;
    QTest::newRow("product ID of first 6464-12G") << QByteArray("VESKAR-ROUTER-6464-12G") << 0x10826100u;
    QTest::newRow("product ID of second 6464-12G") << QByteArray("VESKAR-ROUTER-6464-12G-1") << 0x11002800u;
    QTest::newRow("model name PELMORA") << QByteArray("PELMORA") << 0x10662000u;
}

void TestCatalogueLookups::looseNames()
{
    QFETCH(QByteArray, name);
    QFETCH(ORVBoardID_t, boardID);
    StderrCapture capture;
    QVERIFY(capture.isActive());
    QCOMPARE(CProductID::GetBoardIDFromModelName(name.toStdString()), boardID);
    QCOMPARE(capture.take(), QByteArray());
}

// Dots and underscores survive the loose form, so "Sornel.Rack" misses although "Sornel Rack"
// hits. A name made only of spaces and hyphens shrinks to empty and misses like the empty name.
void TestCatalogueLookups::looseNameMissReports_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("unknown") << QByteArray("nothing");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only spaces and hyphens") << QByteArray(" - -- ");
    QTest::newRow("dot is kept") << QByteArray("Sornel.Rack");
    QTest::newRow("underscore is kept") << QByteArray("Sornel_Rack");
}

void TestCatalogueLookups::looseNameMissReports()
{
    QFETCH(QByteArray, name);
    StderrCapture capture;
    QVERIFY(capture.isActive());
    QCOMPARE(CProductID::GetBoardIDFromModelName(name.toStdString()), CProductID::kUndefinedBoardID);
    // This line prints the name as given, without the escaping the product-ID miss line applies.
    QCOMPARE(capture.take(),
             "GetBoardIDFromModelName: No match found for " + name + ", returning 0xffffffff\n");
}

void TestCatalogueLookups::modelNameRoundTrip_data()
{
    QTest::addColumn<ORVBoardID_t>("boardID");
    QTest::addColumn<QByteArray>("modelName");
    QTest::addColumn<ORVBoardID_t>("backAgain");
    for (const ExpectedBoard& board : expectedBoards()) {
        // Two boards share their model name with another board, which the name then finds.
        ORVBoardID_t backAgain = board.boardID;
        // These two IDs give a model name whose reverse lookup returns the other board of that
        // name: 0x20111221 leads to 0, and 0x10826100 to 0x11002800.
        if (board.boardID == 0x20111221)
            backAgain = 0x00000000;
        else if (board.boardID == 0x10826100)
            backAgain = 0x11002800;
        QTest::newRow(boardTag(board.boardID)) << board.boardID << QByteArray(board.modelName) << backAgain;
    }
}

void TestCatalogueLookups::modelNameRoundTrip()
{
    QFETCH(ORVBoardID_t, boardID);
    QFETCH(QByteArray, modelName);
    QFETCH(ORVBoardID_t, backAgain);
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // The reference is used again after another lookup, so the returned name has to live beyond
    // this call.
    const std::string& name = CProductID::GetModelNameFromBoardID(boardID);
    QCOMPARE(QByteArray::fromStdString(name), modelName);
    QCOMPARE(CProductID::GetBoardIDFromModelName(name), backAgain);
    QCOMPARE(capture.take(), QByteArray());
}

void TestCatalogueLookups::unknownBoardHasUnknownModel_data()
{
    QTest::addColumn<ORVBoardID_t>("boardID");
    for (ORVBoardID_t special : kSpecialBoardIDs)
        QTest::newRow(boardTag(special)) << special;
    // 0x10853501 lies between the Sornel GO and GO2 IDs and matches neither, so no near value is
    // taken for a hit.
    QTest::newRow("0x00000001") << 0x00000001u;
    QTest::newRow("0x10853501") << 0x10853501u;
}

void TestCatalogueLookups::unknownBoardHasUnknownModel()
{
    QFETCH(ORVBoardID_t, boardID);
    StderrCapture capture;
    QVERIFY(capture.isActive());
    const std::string& first = CProductID::GetModelNameFromBoardID(boardID);
    QCOMPARE(first, std::string("Unknown Model"));
    // The text lives on: every miss hands out the same string.
    QCOMPARE(&CProductID::GetModelNameFromBoardID(0xFFFFFFFF), &first);
    // A board-to-name miss is silent, unlike the name-to-board misses.
    QCOMPARE(capture.take(), QByteArray());
}

void TestCatalogueLookups::fuzzyName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("fuzzy");
    // Only spaces and hyphens are removed, and ASCII letters are lowered, so "ORV VESKAR 16x4
    // Router" becomes "orvveskar16x4router".
    QTest::newRow("alias") << QByteArray("ORV VESKAR 16x4 Router") << QByteArray("orvveskar16x4router");
    QTest::newRow("underscore stays") << QByteArray("DUVRAN2_R") << QByteArray("duvran2_r");
    QTest::newRow("only spaces and hyphens") << QByteArray(" -- - ") << QByteArray();
    QTest::newRow("punctuation stays") << QByteArray("A.b/C+d") << QByteArray("a.b/c+d");
    // Tabs are kept: only the space character is dropped, not other whitespace.
    QTest::newRow("tabs stay") << QByteArray("A\tB") << QByteArray("a\tb");
    // Bytes above 0x7F reach tolower as unsigned values; in the C locale they pass unchanged.
    QTest::newRow("high bytes") << QByteArray("\xC4X\xFF-\x80") << QByteArray("\xC4x\xFF\x80");
}

void TestCatalogueLookups::fuzzyName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, fuzzy);
    // No capture is set up here, so only the returned text is checked, not any output.
    QCOMPARE(QByteArray::fromStdString(CProductID::GetFuzzyName(name.toStdString())), fuzzy);
}

// The model-name address is unchanged after a second InitMaps, so existing entries are not
// rebuilt. The shared 6464-12G name keeps pointing to the second board, and the first board's
// alias still finds the first.
void TestCatalogueLookups::initMapsAgainChangesNothing()
{
    const std::string* modelName = &CProductID::GetModelNameFromBoardID(0x10355900);
    QCOMPARE(CProductID::GetBoardIDFromModelName("VESKAR 6464-12G"), 0x11002800u);
    CProductID::InitMaps();
    QCOMPARE(&CProductID::GetModelNameFromBoardID(0x10355900), modelName);
    QCOMPARE(CProductID::GetBoardIDFromModelName("VESKAR 6464-12G"), 0x11002800u);
    QCOMPARE(CProductID::GetBoardIDFromModelName("ORV VESKAR 64x64-12G Router"), 0x10826100u);
    QCOMPARE(CProductID::GetBoardIDFromModelName("DUVRAN2"), 0x00000000u);
    QCOMPARE(CProductID::GetBoardIDFromProductID("DUVRAN2_R"), 0x00000000u);
}

// In this build the current and presets board IDs are both 0xDEADBEEF. The ID string is lowercase
// hex without a 0x prefix, and getProductID gives a null pointer, all without output.
void TestCatalogueLookups::currentProductPlaceholders()
{
    StderrCapture capture;
    QVERIFY(capture.isActive());
    QCOMPARE(CProductID::GetCurrentBoardID(), 0xDEADBEEFu);
    QCOMPARE(CProductID::GetCurrentPresetsBoardID(), 0xDEADBEEFu);
    QCOMPARE(QByteArray(CProductID::GetCurrentModelName()), QByteArray("Unknown Model"));
    QCOMPARE(CProductID::GetCurrentBoardIDString(), std::string("deadbeef"));
    QCOMPARE(CProductID::GetSerialNumber(),
             std::string("Unsupported in Tolvi-Setup: CProductID::GetSerialNumber()"));
    QVERIFY(CProductID::getProductID() == nullptr);
    QCOMPARE(capture.take(), QByteArray());
}

QTEST_APPLESS_MAIN(TestCatalogueLookups)
#include "tst_catalogue_lookups.moc"
