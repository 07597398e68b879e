// The USB test bed's descriptor slots as a window test program meets them: umockdev tracks a
// bounded number per process and aborts the process at the first one more. The room measured is
// what the process has left, and a program without room for one more test function fails each of
// its functions at once, saying why, instead of being aborted in whatever row it has reached.
#include "AppTestSupport.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr const char* kOutOfRoom = "--out-of-room";
constexpr int kProcessMs = 300000;

// Spends n of the process's slots for good, as every failed open of a /dev path on a bed does.
void SpendSlots(int n)
{
    for (int i = 0; i < n; ++i) {
        open("/dev/orv-testbed-room-spent", O_RDONLY);
    }
}

// The child: a window test program with one slot less than a test function may need.
class OutOfRoom : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void first() { std::puts("first ran"); }
    void second() { std::puts("second ran"); }
};

int RunOutOfRoom(int argc, char** argv)
{
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    SetUpApplication();
    {
        const UsbTestBed bed;
        SpendSlots(UsbTestBed::descriptorRoom() - (WindowOnTestBed::kDescriptorSlotsPerFunction - 1));
    }
    OutOfRoom test;
    return QTest::qExec(&test, 1, argv);
}

} // namespace

class TestTestBedRoom : public QObject
{
    Q_OBJECT

private slots:
    void roomIsWhatTheProcessHasLeft();
    void programOutOfRoomFailsEachFunctionSayingWhy();
};

void TestTestBedRoom::roomIsWhatTheProcessHasLeft()
{
    const UsbTestBed bed;
    const int before = UsbTestBed::descriptorRoom();
    QVERIFY2(before > 3 && before <= UsbTestBed::kDescriptorSlots, qPrintable(QString::number(before)));
    SpendSlots(3);
    QCOMPARE(UsbTestBed::descriptorRoom(), before - 3);
}

void TestTestBedRoom::programOutOfRoomFailsEachFunctionSayingWhy()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kOutOfRoom)});
    QVERIFY(child.waitForFinished(kProcessMs));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(output));
    QCOMPARE(child.exitCode(), 2);
    QCOMPARE(output.count(QStringLiteral("the USB test bed is out of room in this process")), 2);
    QVERIFY2(!output.contains(QStringLiteral("first ran")) && !output.contains(QStringLiteral("second ran")),
             qPrintable(output));
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kOutOfRoom) == 0) {
        return RunOutOfRoom(argc, argv);
    }
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    SetUpApplication();
    TestTestBedRoom test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testbedroom.moc"
