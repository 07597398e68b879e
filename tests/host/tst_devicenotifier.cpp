// The device-arrival notifier's tables and report lines.
#include "DeviceNotifier.h"
#include "PnpReports.h"

#include <QTest>

#include <memory>

// Compares DeviceNotifier's message and return-code names, instance text and kernel error text
// with fixed strings, and reads back the report lines that a failed Install writes.
class TestDeviceNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void messageNames_data();
    void messageNames();
    void returnCodeNames_data();
    void returnCodeNames();
    void instanceTextHasSixteenDigits_data();
    void instanceTextHasSixteenDigits();
    void kernelErrorText();
    void installWithoutDictionaryFails();

private:
    // Created once in initTestCase and shared by all slots; Mark and Since restrict each check to
    // the lines written after the mark.
    std::unique_ptr<PnpReports> mReports;
};

void TestDeviceNotifier::initTestCase()
{
    mReports = std::make_unique<PnpReports>();
    // Every report check depends on an open log, and a failure in initTestCase skips all the other
    // slots.
    QVERIFY(mReports->IsOpen());
}

void TestDeviceNotifier::messageNames_data()
{
    QTest::addColumn<uint>("message");
    QTest::addColumn<QString>("name");
    QTest::newRow("terminated") << 0xE0000010u << "kIOMessageServiceIsTerminated";
    QTest::newRow("busy") << 0xE0000120u << "kIOMessageServiceBusyStateChange";
    QTest::newRow("will not power off") << 0xE0000220u << "kIOMessageDeviceWillNotPowerOff";
    QTest::newRow("system powered on") << 0xE0000300u << "kIOMessageSystemHasPoweredOn";
    // Codes without a name become "msgType=0x" followed by lower-case hex padded to at least four
    // digits: 0x1F gives 001f and 0xAA1 gives 0aa1, while 0xE0000400 keeps all eight digits.
    QTest::newRow("small code padded to four digits") << 0x1Fu << "msgType=0x001f";
    QTest::newRow("long code in full") << 0xE0000400u << "msgType=0xe0000400";
    QTest::newRow("arrival is not a platform message") << 0xAA1u << "msgType=0x0aa1";
}

void TestDeviceNotifier::messageNames()
{
    QFETCH(uint, message);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(DeviceNotifier::MessageTypeToStr(message)), name);
}

void TestDeviceNotifier::returnCodeNames_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("name");
    // The named range runs from 0xE00002BC to 0xE00002F0; unassigned codes inside it, the codes on
    // either side of it and 0 all give an empty string.
    QTest::newRow("first") << 0xE00002BCu << "kIOReturnError";
    QTest::newRow("io error") << 0xE00002CAu << "kIOReturnIOError";
    QTest::newRow("unassigned 2cb") << 0xE00002CBu << "";
    QTest::newRow("cannot lock") << 0xE00002CCu << "kIOReturnCannotLock";
    QTest::newRow("busy") << 0xE00002D5u << "kIOReturnBusy";
    QTest::newRow("unassigned 2dc") << 0xE00002DCu << "";
    QTest::newRow("port exists") << 0xE00002DDu << "kIOReturnPortExists";
    QTest::newRow("last") << 0xE00002F0u << "kIOReturnNotFound";
    QTest::newRow("below range") << 0xE00002BBu << "";
    QTest::newRow("above range") << 0xE00002F1u << "";
    QTest::newRow("success has no name here") << 0u << "";
}

void TestDeviceNotifier::returnCodeNames()
{
    QFETCH(uint, code);
    QFETCH(QString, name);
    QCOMPARE(QString(IOReturnName(static_cast<IOReturn>(code))), name);
}

void TestDeviceNotifier::instanceTextHasSixteenDigits_data()
{
    QTest::addColumn<quintptr>("address");
    QTest::addColumn<QString>("text");
    // Addresses are written as "Ins-" plus sixteen lower-case hex digits, padded with zeros, so
    // null becomes sixteen zeros.
    QTest::newRow("low address") << quintptr(0x10) << "Ins-0000000000000010";
    QTest::newRow("null") << quintptr(0) << "Ins-0000000000000000";
    QTest::newRow("high address") << quintptr(0x7ffdABCD1234ull) << "Ins-00007ffdabcd1234";
}

void TestDeviceNotifier::instanceTextHasSixteenDigits()
{
    QFETCH(quintptr, address);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(DeviceNotifier::InstanceText(reinterpret_cast<const void*>(address))),
             text);
}

void TestDeviceNotifier::kernelErrorText()
{
    // The code is written in hex with its name in parentheses; the unnamed 0xE00002CB below leaves
    // the parentheses empty.
    QCOMPARE(DeviceNotifier::KernelErrorText(kIOReturnNoDevice),
             std::string("kernErr=0xe00002c0(kIOReturnNoDevice)"));
    QCOMPARE(DeviceNotifier::KernelErrorText(static_cast<kern_return_t>(0xE00002CB)),
             std::string("kernErr=0xe00002cb()"));
}

void TestDeviceNotifier::installWithoutDictionaryFails()
{
    // The callback counts its calls through refcon; a failed Install must leave the count at 0.
    int calls = 0;
    DeviceNotifier notifier([](unsigned long, void* refcon) { ++*static_cast<int*>(refcon); }, &calls);
    // Taken before Install, so that only the lines written by this call are compared.
    const uint64_t mark = mReports->Mark();
    QVERIFY(!notifier.Install(nullptr));

    // Each report line starts with the notifier's instance text and the method name.
    const std::string prefix = DeviceNotifier::InstanceText(&notifier) + ": Install: ";
    const std::vector<PnpReports::Line> lines = mReports->Since(mark);
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(lines[0].severity, 7);
    // The first line traces the entry with both lists still empty; the second reports the null
    // dictionary, at the severities given.
    QCOMPARE(lines[0].text, prefix + "On entry: deviceInterestList.size=0, deviceMatchList.size=0");
    QCOMPARE(lines[1].severity, 3);
    QCOMPARE(lines[1].text, prefix + "NULL matchingDictionary");
    QCOMPARE(calls, 0);
}

// Creates a QCoreApplication without a GUI and runs every slot in order.
QTEST_GUILESS_MAIN(TestDeviceNotifier)
#include "tst_devicenotifier.moc"
