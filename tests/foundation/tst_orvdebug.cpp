// The report facility over a shared area of its own (a unique name per test process, removed at the
// end), so parallel runs never share an area.
#include "ORVDebug.h"

#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

class TestOrvDebug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void notOpen();

private:
    std::string mAreaName;
};

void TestOrvDebug::initTestCase()
{
    QCOMPARE(QString::fromStdString(ORVDebug::AreaName()), QStringLiteral("orv-shm-debug"));
    mAreaName = "orv-test-debug-" + std::to_string(getpid());
    ORVDebug::SetAreaName(mAreaName);
}

void TestOrvDebug::cleanupTestCase()
{
    ORVDebug::Close(false);
    shm_unlink(mAreaName.c_str());
}

void TestOrvDebug::notOpen()
{
    QVERIFY(!ORVDebug::IsOpen());
    ORVDebug::Report(1, 3, __FILE__, __LINE__, "dropped %d", 1);
    ORVDebug::Report(35, 6, __FILE__, __LINE__, std::string("dropped"));
    for (int32_t unit : {0, 1, 35, 65535})
        QVERIFY(!ORVDebug::IsActive(unit));
    QCOMPARE(ORVDebug::Version(), 0u);
    QCOMPARE(ORVDebug::TotalBytes(), 0u);
    QCOMPARE(ORVDebug::MessageRingCapacity(), 0u);
    QCOMPARE(ORVDebug::StatsCapacity(), 0u);
    QVERIFY(!ORVDebug::HasStats());
    QCOMPARE(ORVDebug::GetPrivateDataLoc(), nullptr);
    QCOMPARE(ORVDebug::GetPrivateDataLen(), size_t(0));
    QCOMPARE(ORVDebug::Enable(1, 1), ORV_STATUS_INITIALIZE);
    QCOMPARE(ORVDebug::Enable(-1, 1), ORV_STATUS_INITIALIZE);

    int32_t count = 7;
    QCOMPARE(ORVDebug::GetClientReferenceCount(count), ORV_STATUS_INITIALIZE);
    QCOMPARE(count, 0);
    uint64_t sequence = 0;
    QCOMPARE(ORVDebug::GetSequenceNumber(sequence), ORV_STATUS_INITIALIZE);
    std::string text = "left over";
    QCOMPARE(ORVDebug::GetMessageText(0, text), ORV_STATUS_INITIALIZE);
    QVERIFY(text.empty());
    QCOMPARE(ORVDebug::SaveState("/nonexistent/state"), ORV_STATUS_INITIALIZE);
    uint32_t changes = 9;
    QCOMPARE(ORVDebug::StatGetSequenceNum(changes), ORV_STATUS_INITIALIZE);
    QCOMPARE(changes, 0u);
    QCOMPARE(ORVDebug::StatAllocate(0), ORV_STATUS_INITIALIZE);

    // Labels exist only once an area has been opened.
    QCOMPARE(QString::fromStdString(ORVDebug::GroupName(35)), QStringLiteral("<bad index>"));
    QCOMPARE(QString(ORVDebug::GetGroupString(0)), QStringLiteral("index range error"));
    QCOMPARE(QString(ORVDebug::GetSeverityString(3)), QStringLiteral("error"));
    QCOMPARE(ORVDebug::Close(true), ORV_STATUS_SUCCESS);
}

QTEST_APPLESS_MAIN(TestOrvDebug)
#include "tst_orvdebug.moc"
