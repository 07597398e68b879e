// Model predicates over every board of the catalogue and the special values, and the category,
// family and logo texts they choose, with the exact lines written to standard error.
#include "catalogue_boards.h"
#include "product_id.h"
#include "stderr_capture.h"

#include <QtTest>

#include <algorithm>
#include <vector>

using ORVBoardID_t = CProductID::ORVBoardID_t;
using Predicate = bool (*)(ORVBoardID_t);

namespace {

// The name tags the row, and trueFor lists every ID for which the predicate must hold. Every other
// catalogue board and special value must give false.
struct ExpectedPredicate
{
    const char* name;
    Predicate predicate;
    std::vector<ORVBoardID_t> trueFor;
};

// clang-format off
const std::vector<ExpectedPredicate>& expectedPredicates()
{
    // The vector is built once, on the first call. predicate_data stores indices into it, and
    // predicate reads them back later. Several entries share a board: isDUVRAN21 with isDUVRAN1X,
    // isDUVRAN2Redux with isDUVRAN2, and isDrumelPlusOnDrumelClassicHw with isDrumelPlus. The
    // group predicates at the end list the union of their members.
    static const std::vector<ExpectedPredicate> predicates = {
        {"isDUVRAN1",                     CProductID::isDUVRAN1,                     {0x10207701}},
        {"isDUVRAN2",                     CProductID::isDUVRAN2,                     {0x00000000}},
        {"isDUVRAN2Redux",                CProductID::isDUVRAN2Redux,                {0x00000000}},
        {"isDUVRAN21",                    CProductID::isDUVRAN21,                    {0x10466000}},
        {"isDUVRAN1X",                    CProductID::isDUVRAN1X,                    {0x10466000}},
        {"isIldrin",                      CProductID::isIldrin,                      {0x10625300}},
        {"isPeskal",                      CProductID::isPeskal,                      {0x10621000}},
        {"isWeskol",                      CProductID::isWeskol,                      {0x10753600}},
        {"isVeskarCP40",                  CProductID::isVeskarCP40,                  {0x10308000}},
        {"isVeskarCP80",                  CProductID::isVeskarCP80,                  {0x10730200}},
        {"isVeskar1604",                  CProductID::isVeskar1604,                  {0x10295500}},
        {"isVeskar1616",                  CProductID::isVeskar1616,                  {0x10289300}},
        {"isVeskar3232",                  CProductID::isVeskar3232,                  {0x10429700}},
        {"isVeskar6464",                  CProductID::isVeskar6464,                  {0x10705300}},
        {"isVeskar1616_12g",              CProductID::isVeskar1616_12g,              {0x10785700}},
        {"isVeskar3232_12g",              CProductID::isVeskar3232_12g,              {0x10795400}},
        {"isVeskar6464_12g",              CProductID::isVeskar6464_12g,              {0x10826100}},
        {"isVeskar6464_12g_1",            CProductID::isVeskar6464_12g_1,            {0x11002800}},
        {"isKalmet",                      CProductID::isKalmet,                      {0x10244100}},
        {"isTrivel",                      CProductID::isTrivel,                      {0x10327200}},
        {"isMoskar",                      CProductID::isMoskar,                      {0x10355900}},
        {"isLusmen",                      CProductID::isLusmen,                      {0x10393100}},
        {"isHesmar",                      CProductID::isHesmar,                      {0x10424900}},
        {"isJustPlainHusvek",             CProductID::isJustPlainHusvek,             {0x10592600}},
        {"isHusvekPlus",                  CProductID::isHusvekPlus,                  {0x10732000}},
        {"isHusvek12G",                   CProductID::isHusvek12G,                   {0x10901300}},
        {"isFalmir",                      CProductID::isFalmir,                      {0x10853500}},
        {"isFalmir2",                     CProductID::isFalmir2,                     {0x10853502}},
        {"isDrumel",                      CProductID::isDrumel,                      {0x10597500}},
        {"isDrumelPlus",                  CProductID::isDrumelPlus,                  {0x10944400}},
        {"isDrumelPlusOnDrumelClassicHw", CProductID::isDrumelPlusOnDrumelClassicHw, {0x10944400}},
        {"isHDRQuinvar",                  CProductID::isHDRQuinvar,                  {0x10835400}},
        {"isTambelNDI",                   CProductID::isTambelNDI,                   {0x10882800}},
        {"isVantir",                      CProductID::isVantir,                      {0x10922400}},
        {"isNevlo",                       CProductID::isNevlo,                       {0x11001200}},
        {"isGalbro",                      CProductID::isGalbro,                      {0x11001300}},
        {"isNolvar",                      CProductID::isNolvar,                      {0x11013400}},
        {"isRavelt",                      CProductID::isRavelt,                      {0x11033300}},
        {"isBraxen",                      CProductID::isBraxen,                      {0x11017700}},
        {"isZelvar",                      CProductID::isZelvar,                      {0x10684600}},
        {"isZelvarSDI",                   CProductID::isZelvarSDI,                   {0x10693200}},
        {"isZelvar10g",                   CProductID::isZelvar10g,                   {0x10773000}},
        {"isZelvar10g2",                  CProductID::isZelvar10g2,                  {0x10829600}},
        {"isZelvar10g2SDI",               CProductID::isZelvar10g2SDI,               {0x10773200}},
        {"isMurnelHDMI",                  CProductID::isMurnelHDMI,                  {0x10709400}},
        {"isMurnelSDI",                   CProductID::isMurnelSDI,                   {0x10724000}},
        {"isMurnel10g2HDMI",              CProductID::isMurnel10g2HDMI,              {0x10773400}},
        {"isMurnel10g2SDI",               CProductID::isMurnel10g2SDI,               {0x10773600}},
        {"isPelmora",                     CProductID::isPelmora,                     {0x10662000}},
        {"isJosvar",                      CProductID::isJosvar,                      {0x10466000, 0x00000000}},
        {"isFrameSync",                   CProductID::isFrameSync,
            {0x10207701, 0x00000000, 0x10466000, 0x10625300, 0x10621000, 0x10753600}},
        {"isVeskarCP",                    CProductID::isVeskarCP,                    {0x10308000, 0x10730200}},
        {"isVeskarRouter",                CProductID::isVeskarRouter,
            {0x10295500, 0x10289300, 0x10429700, 0x10705300, 0x10785700, 0x10795400, 0x10826100, 0x11002800}},
        {"isVeskar",                      CProductID::isVeskar,
            {0x10308000, 0x10730200, 0x10295500, 0x10289300, 0x10429700, 0x10705300, 0x10785700, 0x10795400,
             0x10826100, 0x11002800}},
        {"isSornel",                      CProductID::isSornel,
            {0x10244100, 0x10327200, 0x10355900, 0x10393100, 0x10853500, 0x10853502}},
        {"isHusvek",                      CProductID::isHusvek,                      {0x10592600, 0x10732000, 0x10901300}},
        {"isTambel",                      CProductID::isTambel,                      {0x10882800}},
        {"isDrumelFamily",                CProductID::isDrumelFamily,                {0x10597500, 0x10944400}},
        {"isTALVEKDEMRAK",                CProductID::isTALVEKDEMRAK,
            {0x10684600, 0x10693200, 0x10773000, 0x10829600, 0x10773200, 0x10709400, 0x10724000, 0x10773400,
             0x10773600}},
    };
    return predicates;
}
// clang-format on

std::vector<ORVBoardID_t> boardsAndSpecialValues()
{
    std::vector<ORVBoardID_t> ids;
    for (const ExpectedBoard& board : expectedBoards())
        ids.push_back(board.boardID);
    // The special values come after the catalogue boards, so every predicate is also tried on IDs
    // that name no model.
    ids.insert(ids.end(), std::begin(kSpecialBoardIDs), std::end(kSpecialBoardIDs));
    return ids;
}

} // namespace

class TestCataloguePredicates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void predicate_data();
    void predicate();
    void withoutBoardEveryPredicateIsFalse();
    void productIdentity();
    void categoryAndFamily_data();
    void categoryAndFamily();
    void categoryAndFamilyByName_data();
    void categoryAndFamilyByName();
    void currentProductCategoryKeepsItsText();
    void logoTextsWarnEveryCall();
};

// The first predicate in a process identifies the running product and says it cannot, once; the
// deprecated name says so once too. Both are checked in a fresh process; here they are got out of
// the way so that every later call must be silent.
void TestCataloguePredicates::initTestCase()
{
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // Any predicate would trigger the identity report; the board passed and the result do not
    // matter.
    CProductID::isPelmora(0);
    // Calling the deprecated name here uses up its one-time warning before any slot captures
    // output.
    CProductID::isDUVRAN21(0);
    // The current product's category is worked out, with its no-match line, on the first call.
    CProductID::GetCurrentProductCategoryName(CProductID::kCurrentProduct);
    // The family is looked up after the category, and both run before the capture is emptied.
    CProductID::GetCurrentProductFamilyName(CProductID::kCurrentProduct);
    // Everything written so far is discarded; later slots then expect silence from these calls.
    capture.take();
}

void TestCataloguePredicates::predicate_data()
{
    // Rows carry only an index; the predicate and its list are looked up again inside the test.
    QTest::addColumn<int>("index");
    const auto& predicates = expectedPredicates();
    for (int i = 0; i < int(predicates.size()); ++i)
        QTest::newRow(predicates[i].name) << i;
}

void TestCataloguePredicates::predicate()
{
    QFETCH(int, index);
    const ExpectedPredicate& expected = expectedPredicates()[index];
    StderrCapture capture;
    QVERIFY(capture.isActive());
    for (ORVBoardID_t id : boardsAndSpecialValues()) {
        // The predicate must hold exactly when the ID is in trueFor: true for listed IDs, false
        // for all others.
        const bool shouldHold = std::ranges::find(expected.trueFor, id) != expected.trueFor.end();
        // The failure message names the board that gave the wrong answer.
        QVERIFY2(expected.predicate(id) == shouldHold, boardTag(id).constData());
    }
    // With the one-time reports already cleared, a whole sweep over boards and special values must
    // stay silent.
    QCOMPARE(capture.take(), QByteArray());
}

// Called without a board, these predicates ask about the running product, and each answers false.
// No capture is set up, so their output is not checked.
void TestCataloguePredicates::withoutBoardEveryPredicateIsFalse()
{
    QVERIFY(!CProductID::isDUVRAN2());
    QVERIFY(!CProductID::isVeskar6464_12g_1());
    QVERIFY(!CProductID::isPelmora());
    QVERIFY(!CProductID::isFrameSync());
    QVERIFY(!CProductID::isVeskar());
    QVERIFY(!CProductID::isTALVEKDEMRAK());
    QVERIFY(!CProductID::isDrumelFamily());
}

void TestCataloguePredicates::productIdentity()
{
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // is() answers false for a named product and for empty text, whatever its second argument.
    // getPCBRev gives 0xFFFFFFFF, all without output once initTestCase has cleared the identity
    // report.
    QVERIFY(!CProductID::is("DRUMEL", true));
    QVERIFY(!CProductID::is("", false));
    QCOMPARE(CProductID::getPCBRev(), 0xFFFFFFFFu);
    QVERIFY(!CProductID::isRelease());
    QCOMPARE(capture.take(), QByteArray());
}

void TestCataloguePredicates::categoryAndFamily_data()
{
    QTest::addColumn<ORVBoardID_t>("boardID");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("family");

    // A null category and family mark a board with no rule; the loop below turns them into the
    // fallback texts.
    struct Row
    {
        ORVBoardID_t boardID;
        const char* category;
        const char* family;
    };
    // clang-format off
    const Row rows[] = {
        {0x00000000, "Frame Sync",                        "Frame Sync"},
        {0x10207701, "Frame Sync",                        "Frame Sync"},
        {0x10244100, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10271000, nullptr,                             nullptr},
        {0x10289300, "SDI Routing Matrix",                "Routers"},
        {0x10295500, "SDI Routing Matrix",                "Routers"},
        {0x10308000, "SDI Routing Control Panel",         "Routers"},
        {0x10327200, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10355900, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10393100, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10424900, "4K Production Camera",              "Cameras"},
        {0x10429700, "SDI Routing Matrix",                "Routers"},
        {0x10466000, "Frame Sync",                        "Frame Sync"},
        {0x10592600, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10597500, "Streaming Recorder",                "Streaming"},
        {0x10621000, "Frame Sync",                        "Frame Sync"},
        {0x10625300, "Frame Sync",                        "Frame Sync"},
        {0x10662000, nullptr,                             nullptr},
        {0x10684600, "IP Converter",                      "Broadcast IP"},
        {0x10693200, "IP Converter",                      "Broadcast IP"},
        {0x10705300, "SDI Routing Matrix",                "Routers"},
        {0x10709400, "IP Converter",                      "Broadcast IP"},
        {0x10724000, "IP Converter",                      "Broadcast IP"},
        {0x10730200, "SDI Routing Control Panel",         "Routers"},
        {0x10732000, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10753600, "Frame Sync",                        "Frame Sync"},
        {0x10773000, "IP Converter",                      "Broadcast IP"},
        {0x10773200, "IP Converter",                      "Broadcast IP"},
        {0x10773400, "IP Converter",                      "Broadcast IP"},
        {0x10773600, "IP Converter",                      "Broadcast IP"},
        {0x10785700, "SDI Routing Matrix",                "Routers"},
        {0x10795400, "SDI Routing Matrix",                "Routers"},
        {0x10826100, "SDI Routing Matrix",                "Routers"},
        {0x10829600, "IP Converter",                      "Broadcast IP"},
        {0x10835400, "HDR Quinvar",                       "HDR Quinvars"},
        {0x10853500, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10853502, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10882800, "Tambel",                            "Tambels"},
        {0x10901300, "Tapeless Recorder",                 "Digital Recorders"},
        {0x10922400, "Color",                             "Color"},
        {0x10944400, "Streaming Recorder",                "Streaming"},
        {0x11001200, nullptr,                             nullptr},
        {0x11001300, "SMPTE ST 2110 Uncompressed IP I/O", "IP Video"},
        {0x11002800, "SDI Routing Matrix",                "Routers"},
        {0x11013400, "IP Converter",                      "IP Video"},
        {0x11017700, "Frame Sync",                        "Frame Sync"},
        {0x11033300, "SMPTE ST 2110 Uncompressed IP I/O", "IP Video"},
        {0x20111221, nullptr,                             nullptr},
        {0xFFFFFFFF, nullptr,                             nullptr},
        {0xDEADBEEF, nullptr,                             nullptr},
        {0x0770D7C7, nullptr,                             nullptr},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A board no rule knows is an "ORV Device" of no family.
        QTest::newRow(boardTag(row.boardID))
            << row.boardID << QByteArray(row.category ? row.category : "ORV Device")
            << QByteArray(row.family ? row.family : "");
    }
}

void TestCataloguePredicates::categoryAndFamily()
{
    QFETCH(ORVBoardID_t, boardID);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, family);
    // The no-match line is expected exactly when the category is the fallback; for 0x10662000 it
    // reads "GetCurrProdCatName: No match found for BoardID 0x10662000, returning ORV Device".
    const QByteArray noMatch = category == "ORV Device" ? "GetCurrProdCatName: No match found for BoardID " +
                                                              boardTag(boardID) + ", returning ORV Device\n"
                                                        : QByteArray();
    StderrCapture capture;
    QVERIFY(capture.isActive());

    QCOMPARE(QByteArray(CProductID::GetCurrProdCatName(boardID)), category);
    QCOMPARE(capture.take(), noMatch);
    // The family lookup is silent even for a board without a rule, which yields empty text.
    QCOMPARE(QByteArray(CProductID::GetCurrProdFamName(boardID)), family);
    QCOMPARE(capture.take(), QByteArray());

    // Named explicitly, the current product is just another board without a rule.
    if (boardID != CProductID::kCurrentProduct) {
        // Given an explicit ID, the current-product functions return the same texts and the same
        // no-match line as GetCurrProdCatName.
        QCOMPARE(QByteArray(CProductID::GetCurrentProductCategoryName(boardID)), category);
        QCOMPARE(capture.take(), noMatch);
        QCOMPARE(QByteArray(CProductID::GetCurrentProductFamilyName(boardID)), family);
        QCOMPARE(capture.take(), QByteArray());
    }
}

// The name is resolved through GetBoardIDFromModelName first. An unknown name therefore gives two
// lines: the name miss, then the category miss for 0xffffffff.
void TestCataloguePredicates::categoryAndFamilyByName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("family");
    QTest::addColumn<QByteArray>("messages");
    QTest::newRow("model name") << QByteArray("VESKAR CP2") << QByteArray("SDI Routing Control Panel")
                                << QByteArray("Routers") << QByteArray();
    QTest::newRow("alias") << QByteArray("ORV SornelRack") << QByteArray("Tapeless Recorder")
                           << QByteArray("Digital Recorders") << QByteArray();
    QTest::newRow("product ID") << QByteArray("NOLVAR") << QByteArray("IP Converter")
                                << QByteArray("IP Video") << QByteArray();
    // The lowercase "pelmora" is found by the loose lookup as 0x10662000, which has no category
    // rule; only the category line is written.
    QTest::newRow("known board without a rule")
        << QByteArray("pelmora") << QByteArray("ORV Device") << QByteArray()
        << QByteArray("GetCurrProdCatName: No match found for BoardID 0x10662000, returning ORV Device\n");
    QTest::newRow("unknown name") << QByteArray("Quux 9000") << QByteArray("ORV Device") << QByteArray()
                                  << QByteArray(
                                         "GetBoardIDFromModelName: No match found for Quux 9000, returning "
                                         "0xffffffff\nGetCurrProdCatName: No match found for BoardID "
                                         "0xffffffff, returning ORV Device\n");
}

void TestCataloguePredicates::categoryAndFamilyByName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, family);
    QFETCH(QByteArray, messages);
    StderrCapture capture;
    QVERIFY(capture.isActive());
    QCOMPARE(QByteArray(CProductID::GetProductCategoryNameFromModelName(name.toStdString())), category);
    QCOMPARE(capture.take(), messages);
    QCOMPARE(QByteArray(CProductID::GetProductFamilyNameFromModelName(name.toStdString())), family);
    // The family has no message of its own; only the name lookup may report.
    const QByteArray nameMiss = messages.left(messages.indexOf('\n') + 1);
    // The family call repeats the name miss but never the category's no-match line.
    QCOMPARE(capture.take(), nameMiss.startsWith("GetBoardIDFromModelName") ? nameMiss : QByteArray());
}

void TestCataloguePredicates::currentProductCategoryKeepsItsText()
{
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // The text stays "ORV Device" on this later call, and no no-match line appears; the first
    // call's line was taken in initTestCase.
    QCOMPARE(QByteArray(CProductID::GetCurrentProductCategoryName(CProductID::kCurrentProduct)),
             QByteArray("ORV Device"));
    QCOMPARE(QByteArray(CProductID::GetCurrentProductFamilyName(CProductID::kCurrentProduct)), QByteArray());
    QCOMPARE(capture.take(), QByteArray());
}

void TestCataloguePredicates::logoTextsWarnEveryCall()
{
    StderrCapture capture;
    QVERIFY(capture.isActive());
    // Two passes show the warnings are written on every call, not only the first as with the
    // predicates.
    for (int call = 0; call < 2; ++call) {
        QCOMPARE(QByteArray(CProductID::GetCurrentProductLogoExtension()), QByteArray(".png"));
        QCOMPARE(capture.take(),
                 QByteArray(
                     "*** GetCurrentProductLogoExtension: Warning: unhandled product, defaulting to .png\n"));
        QCOMPARE(QByteArray(CProductID::GetCurrentProductHorzLogoFilename()),
                 QByteArray("unknown_product_logo_bottom.png"));
        QCOMPARE(capture.take(),
                 QByteArray("*** GetCurrentProductHorzLogoFilename: Warning: unhandled product, "
                            "defaulting to unknown_product_logo_bottom.png\n"));
    }
}

// The slots need no application object, so QTEST_APPLESS_MAIN builds main without one.
QTEST_APPLESS_MAIN(TestCataloguePredicates)
#include "tst_catalogue_predicates.moc"
