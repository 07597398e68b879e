/*
 * Table-driven test of ORVStatusToString. Each row pairs a numeric code with its expected short
 * text (second argument true) and its enumerator name (false). Rows cover the assigned codes from
 * 1 down to -110, both ends of the unassigned run between -21 and -100, and values above and below
 * the whole range. Every unassigned code must give "<bad ORVStatus>" in both forms.
 */
#include "ORVStatus.h"

#include <QTest>

class TestOrvStatus : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
};

void TestOrvStatus::texts_data()
{
    // The code column is a plain int, so rows can hold values that no enumerator has.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<QString>("name");

    QTest::newRow("true") << 1 << "True"
                          << "ORV_STATUS_TRUE";
    QTest::newRow("success") << 0 << "Success"
                             << "ORV_STATUS_SUCCESS";
    QTest::newRow("fail") << -1 << "Failed"
                          << "ORV_STATUS_FAIL";
    QTest::newRow("timeout") << -3 << "Timed Out"
                             << "ORV_STATUS_TIMEOUT";
    QTest::newRow("range") << -4 << "Out Of Range"
                           << "ORV_STATUS_RANGE";
    QTest::newRow("initialize") << -5 << "Initialize"
                                << "ORV_STATUS_INITIALIZE";
    QTest::newRow("null") << -6 << "Null"
                          << "ORV_STATUS_NULL";
    // The short text and the enumerator name differ in meaning here.
    QTest::newRow("not open") << -7 << "Not Open"
                              << "ORV_STATUS_OPEN";
    QTest::newRow("io") << -8 << "I/O Error"
                        << "ORV_STATUS_IO";
    QTest::newRow("feature") << -12 << "Feature"
                             << "ORV_STATUS_FEATURE";
    QTest::newRow("read-only") << -14 << "Read-Only"
                               << "ORV_STATUS_READONLY";
    QTest::newRow("misaligned") << -17 << "Misaligned"
                                << "ORV_STATUS_ALIGN";
    QTest::newRow("not found") << -21 << "Not Found"
                               << "ORV_STATUS_NOT_FOUND";
    QTest::newRow("no buffer") << -100 << "No Buffer"
                               << "ORV_STATUS_NOBUFFER";
    QTest::newRow("uninitialized") << -107 << "Uninitialized"
                                   << "ORV_STATUS_NOTINITIALIZED";
    QTest::newRow("power cycle") << -110 << "Power Cycle"
                                 << "ORV_STATUS_POWER_CYCLE";
    // -22 and -99 are the ends of the unassigned run, and -50 samples its middle.
    QTest::newRow("first unassigned") << -22 << "<bad ORVStatus>"
                                      << "<bad ORVStatus>";
    QTest::newRow("unassigned") << -50 << "<bad ORVStatus>"
                                << "<bad ORVStatus>";
    QTest::newRow("last unassigned") << -99 << "<bad ORVStatus>"
                                     << "<bad ORVStatus>";
    // 2 lies just above TRUE, the highest code at 1.
    QTest::newRow("above true") << 2 << "<bad ORVStatus>"
                                << "<bad ORVStatus>";
    // -111 lies just below POWER_CYCLE, the lowest code at -110.
    QTest::newRow("below power cycle") << -111 << "<bad ORVStatus>"
                                       << "<bad ORVStatus>";
}

void TestOrvStatus::texts()
{
    QFETCH(int, code);
    QFETCH(QString, shortText);
    QFETCH(QString, name);

    // Casting any int to ORVStatus lets the unassigned rows reach the converter.
    const auto status = static_cast<ORVStatus>(code);
    QCOMPARE(QString::fromStdString(ORVStatusToString(status, true)), shortText);
    QCOMPARE(QString::fromStdString(ORVStatusToString(status, false)), name);
}

QTEST_APPLESS_MAIN(TestOrvStatus)
#include "tst_orvstatus.moc"
