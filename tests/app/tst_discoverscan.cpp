// The device scan over ports of the family that exist but refuse to open, or where nothing answers:
// the status line names the port, the reason and the remedy instead of saying that no device is
// there. Access rights are tested as an unprivileged user, the scan running on the child's own
// thread.
#include "CCmdEngine.h"
#include "CErrorReportIF.h"
#include "DiscoverThread.h"
#include "FakeAppIF.h"
#include "MacSerialIF.h"
#include "Unprivileged.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The family's ports as the test lays them out, whatever the registry holds.
class FixedPortsSerialIF : public MacSerialIF
{
public:
    explicit FixedPortsSerialIF(const QStringList& ports)
        : mPorts(ports)
    {}
    QStringList QuerySerialPorts() override
    {
        SetPortList(mPorts);
        return mPorts;
    }

private:
    QStringList mPorts;
};

class SilentErrorReport : public CErrorReportIF
{
public:
    void PostUserMessage(const QString&) override {}
};

class ScanOnThisThread : public DiscoverThread
{
public:
    void Scan() { run(); }
};

// The status line one scan of the ports leaves.
QString ScanStatus(const QStringList& ports)
{
    FakeAppIF app;
    SilentErrorReport errors;
    CCmdEngine engine(new FixedPortsSerialIF(ports), errors, app, CProductID::kUndefinedBoardID, nullptr);
    ScanOnThisThread scan;
    scan.SetCmdEngine(&engine);
    QString status;
    QObject::connect(&scan, &DiscoverThread::PostAppStatusMessage,
                     [&status](const QString& message) { status = message; });
    scan.Scan();
    return status;
}

// A pseudo-terminal slave that everyone may open, held in exclusive use by the test.
class HeldTerminal
{
public:
    HeldTerminal()
    {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster >= 0 && grantpt(mMaster) == 0 && unlockpt(mMaster) == 0) {
            mPath = QString::fromLocal8Bit(ptsname(mMaster));
            ::chmod(ptsname(mMaster), 0666);
            mSlave = ::open(ptsname(mMaster), O_RDWR | O_NOCTTY);
            ioctl(mSlave, TIOCEXCL);
        }
    }
    ~HeldTerminal()
    {
        ::close(mSlave);
        ::close(mMaster);
    }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;
    const QString& Path() const { return mPath; }

private:
    int mMaster = -1;
    int mSlave = -1;
    QString mPath;
};

} // namespace

class TestDiscoverScan : public QObject
{
    Q_OBJECT

private slots:
    void refusedPortIsNamedWithReason_data();
    void refusedPortIsNamedWithReason();
    void portOnTheBusWithoutADeviceListedIsNamed_data();
    void portOnTheBusWithoutADeviceListedIsNamed();
    void refusalTextsFitTheStatusLine_data();
    void refusalTextsFitTheStatusLine();
};

void TestDiscoverScan::refusedPortIsNamedWithReason_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("says");
    QTest::newRow("no permission") << "unreadable"
                                   << QStringList{"No permission for ", "udev rule",
                                                  "join dialout and log in again"};
    QTest::newRow("held by another program")
        << "held" << QStringList{" is busy: ", "close the program that holds it", "Refresh"};
    QTest::newRow("not a terminal") << "/dev/null"
                                    << QStringList{" refused its line settings: ", "plug it in again"};
}

void TestDiscoverScan::refusedPortIsNamedWithReason()
{
    QFETCH(QString, port);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    HeldTerminal held;
    if (port == "unreadable") {
        port = dir.filePath("ttyACM9");
        QFile file(port);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(::chmod(port.toLocal8Bit().constData(), 0) == 0);
    } else if (port == "held") {
        QVERIFY(!held.Path().isEmpty());
        port = held.Path();
    }

    const int status = RunUnprivileged([&port, &says] {
        const QString line = ScanStatus({port});
        bool named = line.contains(port);
        for (const QString& part : says) {
            named = named && line.contains(part);
        }
        if (!named) {
            std::fprintf(stderr, "status line: %s\n", qPrintable(line));
        }
        return named ? 0 : 1;
    });
    QCOMPARE(status, 0);
}

void TestDiscoverScan::portOnTheBusWithoutADeviceListedIsNamed_data()
{
    QTest::addColumn<bool>("heldByAnotherCopy");
    QTest::newRow("held by another copy of the program") << true;
    QTest::newRow("no device answers on it") << false;
}

// The scan runs as the test does (root here, whom the terminal's exclusive use lets in): a port
// another copy holds is said to be busy, never to need unplugging, and a port where nothing answers
// is named as not answering; neither is "no devices found".
void TestDiscoverScan::portOnTheBusWithoutADeviceListedIsNamed()
{
    QFETCH(bool, heldByAnotherCopy);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString port = QString::fromLocal8Bit(ptsname(master));
    FixedPortsSerialIF otherCopy({port});
    if (heldByAnotherCopy) {
        otherCopy.QuerySerialPorts();
        QVERIFY(otherCopy.OpenSerialPort(0));
    }

    const QString line = ScanStatus({port});
    if (heldByAnotherCopy) {
        QVERIFY2(line.startsWith(port + QStringLiteral(" is busy: ")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("unplug")), qPrintable(line));
    } else {
        QCOMPARE(line, DiscoverThread::SilentPortText(port));
    }
}

void TestDiscoverScan::refusalTextsFitTheStatusLine_data()
{
    const QString port = QStringLiteral("/dev/ttyACM0");
    QTest::addColumn<QString>("text");
    QTest::newRow("no permission") << DiscoverThread::RefusedPortText(port,
                                                                      CSerialIF::OpenRefusal::NoPermission);
    QTest::newRow("busy") << DiscoverThread::RefusedPortText(port, CSerialIF::OpenRefusal::Busy);
    QTest::newRow("line settings") << DiscoverThread::RefusedPortText(
        port, CSerialIF::OpenRefusal::LineSettingsRefused);
    QTest::newRow("no answer") << DiscoverThread::SilentPortText(port);
}

// One line in the status label, which holds about 85 characters.
void TestDiscoverScan::refusalTextsFitTheStatusLine()
{
    QFETCH(QString, text);
    QVERIFY2(text.size() <= 85, qPrintable(text));
    QVERIFY(!text.contains('\n'));
}

QTEST_GUILESS_MAIN(TestDiscoverScan)
#include "tst_discoverscan.moc"
