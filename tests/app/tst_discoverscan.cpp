// The device scan over ports of the family that exist but refuse to open: the status line names
// the port, the reason and the remedy instead of saying that no device is there. Access rights
// are tested as an unprivileged user, the scan running on the child's own thread.
#include "CCmdEngine.h"
#include "CErrorReportIF.h"
#include "DiscoverThread.h"
#include "FakeAppIF.h"
#include "MacSerialIF.h"
#include "Unprivileged.h"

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

void TestDiscoverScan::refusalTextsFitTheStatusLine_data()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("no permission") << int(CSerialIF::OpenRefusal::NoPermission);
    QTest::newRow("busy") << int(CSerialIF::OpenRefusal::Busy);
    QTest::newRow("line settings") << int(CSerialIF::OpenRefusal::LineSettingsRefused);
}

// One line in the status label, which holds about 85 characters.
void TestDiscoverScan::refusalTextsFitTheStatusLine()
{
    QFETCH(int, refusal);
    const QString text =
        DiscoverThread::RefusedPortText(QStringLiteral("/dev/ttyACM0"), CSerialIF::OpenRefusal(refusal));
    QVERIFY2(text.size() <= 85, qPrintable(text));
    QVERIFY(!text.contains('\n'));
}

QTEST_GUILESS_MAIN(TestDiscoverScan)
#include "tst_discoverscan.moc"
