// The host interface apart from hot-plug: version text, look, run mode, transports, and how the
// notifier callback turns messages into signals.
#include "CFTypes.h"
#include "MacIF.h"
#include "MacSerialIF.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// An information dictionary holding value under the short-version key, or an empty one.
CFMutableDictionaryRef InfoWith(CFTypeRef value)
{
    // The caller's reference to value is given up here. The returned dictionary is the caller's to
    // release.
    CFMutableDictionaryRef info = CFDictionaryCreateMutable();
    CFDictionarySetValue(info, "CFBundleShortVersionString", value);
    CFRelease(value);
    return info;
}

} // namespace

class TestMacIF : public QObject
{
    Q_OBJECT

private slots:
    void versionFromDictionary_data();
    void versionFromDictionary();
    void versionFromBuild();
    void lookAndPaths();
    void givenRunModeDecidesManufacturing();
    void handsOutOwnedTransports();
    void connectionNoticesBecomeSignals();
    void callbackMessages_data();
    void callbackMessages();
    void callbackWithoutInterfaceIsHarmless();
};

// The text is "v" followed by up to four dot-joined parts, padded with empty parts to four. For
// example, "3.1" gives "v3.1..", and "1..2." loses its empty parts and becomes "v1.2..". A missing
// key, or a string of 64 characters where 63 still fit, gives "v0.0.0 Build 0". Percent signs are
// not treated as placeholders.
void TestMacIF::versionFromDictionary_data()
{
    QTest::addColumn<QString>("version"); // null: no key
    QTest::addColumn<QString>("text");
    QTest::newRow("no key") << QString() << "v0.0.0 Build 0";
    QTest::newRow("four parts") << "2.7.1.44"
                                << "v2.7.1.44";
    QTest::newRow("two parts") << "3.1"
                               << "v3.1..";
    QTest::newRow("three parts") << "1.0.0"
                                 << "v1.0.0.";
    QTest::newRow("parts after the fourth dropped") << "1.2.3.4.5"
                                                    << "v1.2.3.4";
    QTest::newRow("empty parts dropped") << "1..2."
                                         << "v1.2..";
    QTest::newRow("placeholders stay text") << "%2.%1"
                                            << "v%2.%1..";
    QTest::newRow("too long for the buffer") << QString(64, '9') << "v0.0.0 Build 0";
    QTest::newRow("longest that fits") << QString(63, '9') << "v" + QString(63, '9') + "...";
}

void TestMacIF::versionFromDictionary()
{
    QFETCH(QString, version);
    QFETCH(QString, text);
    // A null version gives a dictionary without the key; any other version is stored as a CFString
    // made from its UTF-8 bytes.
    CFMutableDictionaryRef info =
        version.isNull()
            ? CFDictionaryCreateMutable()
            : InfoWith(CFStringCreateWithCString(version.toUtf8().constData(), kCFStringEncodingUTF8));
    QCOMPARE(MacIF::VersionFromInfoDictionary(info), text);
    CFRelease(info);
}

// A null dictionary and a non-string value both fall back. The live host formats the build's own
// version the same way, so "1.4" would read "v1.4..".
void TestMacIF::versionFromBuild()
{
    QCOMPARE(MacIF::VersionFromInfoDictionary(nullptr), QString("v0.0.0 Build 0"));
    CFMutableDictionaryRef numeric = InfoWith(CFNumberCreate(7));
    QCOMPARE(MacIF::VersionFromInfoDictionary(numeric), QString("v0.0.0 Build 0"));
    CFRelease(numeric);

    MacIF host;
    QStringList parts = QString(ORV_PROJECT_VERSION).split('.');
    while (parts.size() < 4) {
        parts.append(QString());
    }
    QCOMPARE(host.GetAppVersionNumber(), "v" + parts.join('.'));
}

void TestMacIF::lookAndPaths()
{
    MacIF host;
    QCOMPARE(host.GetFont(), QString("font: 13pt \"Lucida Grande\";"));
    QVERIFY(host.GetAppLevelCustomStyle().isEmpty());
    QVERIFY(host.GetDeviceUICustomStyle().isEmpty());
    // The resource path is the executable's directory, up one level, then "/Resources":
    // /opt/app/bin becomes /opt/app/Resources.
    QCOMPARE(host.GetResourcePath(),
             QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/Resources");
}

// The host layer holds no run mode of its own: it answers what the application told it.
void TestMacIF::givenRunModeDecidesManufacturing()
{
    MacIF host;
    QVERIFY(!host.IsManufacturingMode());
    host.SetManufacturingMode(true);
    QVERIFY(host.IsManufacturingMode());
    host.SetManufacturingMode(false);
    QVERIFY(!host.IsManufacturingMode());
}

// Each GetSerialIF call hands out a separate MacSerialIF that the caller deletes. Neither copy
// starts open.
void TestMacIF::handsOutOwnedTransports()
{
    MacIF host;
    std::unique_ptr<CSerialIF> first(host.GetSerialIF());
    std::unique_ptr<CSerialIF> second(host.GetSerialIF());
    QVERIFY(dynamic_cast<MacSerialIF*>(first.get()));
    QVERIFY(first != second);
    QVERIFY(!first->IsOpen());
}

void TestMacIF::connectionNoticesBecomeSignals()
{
    MacIF host;
    QSignalSpy changed(&host, &CAppIF::ChangeModuleTypeSignal);
    QSignalSpy connected(&host, &CAppIF::NewConnectionSignal);
    host.ChangeModuleType();
    host.NewConnection();
    // DisConnection adds to neither spied count, so each count stays at one.
    host.DisConnection();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(connected.count(), 1);
}

// Only the arrival row raises an added signal and only the terminated row a removal; every other
// message, the removed batch included, raises neither.
void TestMacIF::callbackMessages_data()
{
    QTest::addColumn<qulonglong>("message");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    QTest::newRow("arrival") << qulonglong(0xAA1) << 1 << 0;
    QTest::newRow("terminated") << qulonglong(0xE0000010) << 0 << 1;
    QTest::newRow("attempting open") << qulonglong(0xE0000101) << 0 << 0;
    QTest::newRow("was closed") << qulonglong(0xE0000110) << 0 << 0;
    QTest::newRow("can power off") << qulonglong(0xE0000200) << 0 << 0;
    QTest::newRow("will power off") << qulonglong(0xE0000210) << 0 << 0;
    QTest::newRow("unsupported") << qulonglong(0xE0000020) << 0 << 0;
    QTest::newRow("removed batch") << qulonglong(0xAA2) << 0 << 0;
}

// The settle time runs other events; the signal comes after them.
void TestMacIF::callbackMessages()
{
    QFETCH(qulonglong, message);
    QFETCH(int, added);
    QFETCH(int, removed);
    MacIF host;
    QSignalSpy addedSpy(&host, &CAppIF::DeviceAddedSignal);
    QSignalSpy removedSpy(&host, &CAppIF::DeviceRemovedSignal);
    QStringList order;
    connect(&host, &CAppIF::DeviceAddedSignal, this, [&order] { order << "signal"; });
    connect(&host, &CAppIF::DeviceRemovedSignal, this, [&order] { order << "signal"; });
    // The event's context ends with this function: a message that runs no events leaves it unrun.
    const QObject context;
    // This timer is posted before the callback, so "event" can only come first if the callback ran
    // pending events before it signalled.
    QTimer::singleShot(0, &context, [&order] { order << "event"; });

    // The callback is called directly and synchronously, so any signal has already been emitted
    // when it returns.
    MacIF::DeviceNotifierCallback(message, &host);
    QCOMPARE(addedSpy.count(), added);
    QCOMPARE(removedSpy.count(), removed);
    if (added + removed > 0) {
        QCOMPARE(order, QStringList({"event", "signal"}));
    }
}

// A callback that names no interface has nothing to announce, and nothing to wait for: it signals
// no interface and returns without running the settle time's events.
void TestMacIF::callbackWithoutInterfaceIsHarmless()
{
    MacIF host;
    QSignalSpy addedSpy(&host, &CAppIF::DeviceAddedSignal);
    QSignalSpy removedSpy(&host, &CAppIF::DeviceRemovedSignal);
    bool eventRan = false;
    const QObject context;
    QTimer::singleShot(0, &context, [&eventRan] { eventRan = true; });

    // Neither message, though each would signal with a host, has an interface to reach here.
    MacIF::DeviceNotifierCallback(0xAA1, nullptr);
    MacIF::DeviceNotifierCallback(0xE0000010, nullptr);
    // The zero-delay timer is still pending, which shows that the callback processed no events.
    QVERIFY(!eventRan);
    QCOMPARE(addedSpy.count(), 0);
    QCOMPARE(removedSpy.count(), 0);
}

QTEST_GUILESS_MAIN(TestMacIF)
#include "tst_macif.moc"
