// Behaviour that happens once per process: each scenario runs in a fresh catalogue_probe process,
// whose standard output and standard error are compared whole.
#include <QProcess>
#include <QtTest>

// Each row starts catalogue_probe with one scenario name, waits for it, and compares its whole
// standard output and error with the row.
class TestCatalogueOnce : public QObject
{
    Q_OBJECT

private slots:
    void scenario_data();
    void scenario();
};

void TestCatalogueOnce::scenario_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QByteArray>("expectedOutput");
    QTest::addColumn<QByteArray>("expectedErrors");

    // Several scenarios expect this line exactly once in their error output.
    const QByteArray identityMessage = "CProductID::is() - *** Error: PRODUCT_ID not found.\n";

    // The first call misses "nothing" and reports it; the later names in the same process are
    // found, and the probe prints each result as hex.
    QTest::newRow("loose names extended on a first call that misses")
        << "extension" << QByteArray("0xffffffff\n0x10662000\n0x10355900\n")
        << QByteArray("GetBoardIDFromModelName: No match found for nothing, returning 0xffffffff\n");
    QTest::newRow("alias keys survive the extension")
        << "alias-first" << QByteArray("0x10826100\n0x11002800\n") << QByteArray();
    QTest::newRow("maps filled for other static initialisers")
        << "static-init" << QByteArray("0x10597500\nSornel Rack\n") << QByteArray();
    QTest::newRow("identity message once however many predicates")
        << "identity" << QByteArray() << identityMessage;
    // The deprecation warning is written before the identity line, and each appears once although
    // the probe prints three results.
    QTest::newRow("deprecated name warns once") << "deprecated" << QByteArray("1\n1\n0\n")
                                                << "*** isDUVRAN21 is deprecated and scheduled for removal.  "
                                                   "Use CProductID::isDUVRAN1X() instead.\n" +
                                                       identityMessage;
    QTest::newRow("run-time queries print nothing")
        << "runtime" << QByteArray("00111\n11011\n11001\n00100\n00100\n00111\n00111\n00111\n")
        << QByteArray();
    QTest::newRow("current-product category worked out on the first call")
        << "current-category" << QByteArray("Streaming Recorder\nORV Device\n[]\nStreaming\n")
        << identityMessage +
               "GetCurrProdCatName: No match found for BoardID 0x0770d7c7, returning ORV Device\n";
}

void TestCatalogueOnce::scenario()
{
    QFETCH(QString, scenario);
    QFETCH(QByteArray, expectedOutput);
    QFETCH(QByteArray, expectedErrors);

    QProcess probe;
    // CATALOGUE_PROBE_PATH must be defined when this test is built; the scenario name is the
    // probe's only argument.
    probe.start(QStringLiteral(CATALOGUE_PROBE_PATH), {scenario});
    // The probe gets 30 seconds. If it fails to start or times out, errorString says why in the
    // failure message.
    QVERIFY2(probe.waitForFinished(30000), qPrintable(probe.errorString()));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // Output and error streams are read separately, so the order of lines is checked within each
    // stream only.
    QCOMPARE(probe.readAllStandardOutput(), expectedOutput);
    QCOMPARE(probe.readAllStandardError(), expectedErrors);
}

QTEST_GUILESS_MAIN(TestCatalogueOnce)
#include "tst_catalogue_once.moc"
