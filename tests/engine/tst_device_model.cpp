// The device model: one default record per network interface, and settings it leaves alone.
#include "CCmdEngine.h"
#include "CErrorReportIF.h"
#include "CTolvi.h"
#include "FakeAppIF.h"
#include "PtySerialIF.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

class SilentErrorReport : public CErrorReportIF
{
public:
    void PostUserMessage(const QString&) override {}
};

} // namespace

// No device is needed. Each engine gets a transport naming a path that does not exist, and these
// tests never connect it.
class tst_device_model : public QObject
{
    Q_OBJECT

private slots:
    void recordsPerInterfaceCount_data();
    void recordsPerInterfaceCount();
    void settingsAreLeftAlone();

private:
    SilentErrorReport mErrorReport;
    FakeAppIF mAppIF;
};

void tst_device_model::recordsPerInterfaceCount_data()
{
    QTest::addColumn<int>("mediaNetIfCount");
    QTest::addColumn<int>("records");
    // The record count is the media interface count plus one: 0 gives 1, 1 gives 2 and 2 gives 3.
    QTest::newRow("single network") << 0 << 1;
    QTest::newRow("one media network") << 1 << 2;
    QTest::newRow("two media networks") << 2 << 3;
}

void tst_device_model::recordsPerInterfaceCount()
{
    QFETCH(int, mediaNetIfCount);
    QFETCH(int, records);
    // The engine takes the new transport, as SimulatedEngine's header notes for its own engine.
    CCmdEngine engine(new PtySerialIF(QStringLiteral("/nonexistent")), mErrorReport, mAppIF, 0xFFFFFFFF,
                      nullptr);

    const CTolvi model(engine, mediaNetIfCount);

    QCOMPARE(model.netIfCount, records);
    QCOMPARE(int(model.netIfs.size()), records);
    // Every record starts with a zero IP state, empty texts and both flags false.
    for (const CTolvi::NetIfState& netIf : model.netIfs) {
        QCOMPARE(netIf.ipState, 0U);
        QVERIFY(netIf.ipAddress.isEmpty());
        QVERIFY(netIf.gateway.isEmpty());
        QVERIFY(netIf.subnetMask.isEmpty());
        QVERIFY(!netIf.upnpHostEnabled);
        QVERIFY(netIf.macAddress.isEmpty());
        QVERIFY(!netIf.networkConnected);
        QVERIFY(netIf.speed.isEmpty());
    }
    QVERIFY(!model.authenticationEnabled);
    QVERIFY(model.moduleName.isEmpty());
}

void tst_device_model::settingsAreLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A real INI file in a temporary directory, so the final key list reflects what was actually
    // stored. "kept" is written at top level before the device group is entered.
    QSettings settings(dir.filePath(QStringLiteral("setup.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("kept"), 7);
    settings.beginGroup(QStringLiteral("device"));
    CCmdEngine engine(new PtySerialIF(QStringLiteral("/nonexistent")), mErrorReport, mAppIF, 0xFFFFFFFF,
                      nullptr);
    CTolvi model(engine, 2);
    CDeviceIF& device = model;

    // Saving and loading must both report success.
    QVERIFY(device.SaveSettings(settings));
    QVERIFY(device.LoadSettings(settings));

    settings.endGroup();
    // Only the earlier top-level key remains, so neither call wrote anything under the device
    // group.
    QCOMPARE(settings.allKeys(), QStringList{QStringLiteral("kept")});
    // Loading keeps the record count built from 2 media interfaces, 2 + 1 = 3.
    QCOMPARE(model.netIfCount, 3);
}

QTEST_GUILESS_MAIN(tst_device_model)
#include "tst_device_model.moc"
