// The serial transport's I/O on bare pseudo-terminals: the test holds the master side, the
// transport opens the slave. Access rights are tested as an unprivileged user (a child process
// that drops to "nobody" when the test runs as root).
#include "DebugLineCapture.h"
#include "MacSerialIF.h"
#include "Unprivileged.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Pty
{
public:
    Pty()
    {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (mMaster >= 0 && grantpt(mMaster) == 0 && unlockpt(mMaster) == 0) {
            mSlavePath = QString::fromLocal8Bit(ptsname(mMaster));
        }
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return mMaster; }
    const QString& SlavePath() const { return mSlavePath; }
    void CloseMaster()
    {
        if (mMaster >= 0) {
            ::close(mMaster);
            mMaster = -1;
        }
    }
    // Whether the slave side has been closed by everyone who had it open.
    bool SlaveClosed() const
    {
        pollfd watch{mMaster, POLLIN, 0};
        return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP);
    }

private:
    int mMaster = -1;
    QString mSlavePath;
};

class BarePtySerialIF : public MacSerialIF
{
public:
    explicit BarePtySerialIF(const QStringList& ports) { SetPortList(ports); }
};

} // namespace

class TestMacSerialIF : public QObject
{
    Q_OBJECT

private slots:
    void exchangesBytesBothWays();
    void quietLineTimesOutWithoutDisconnect();
    void hangUpReadsAsDisconnected();
    void refusesIndexOutsideList_data();
    void refusesIndexOutsideList();
    void openingSecondPortClosesFirst();
    void closeRestoresSettings();
    void shortWriteReportsBytesSent();
    void writeToLineThatStoppedReadingTimesOut();
    void flushedOutputNeverReachesTheFarEnd();
    void closedPortMovesNothing();
    void permissionDeniedSaysSo();
    void secondOpenIsRefusedAsBusy_data();
    void secondOpenIsRefusedAsBusy();
};

void TestMacSerialIF::exchangesBytesBothWays()
{
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));
    QVERIFY(serial.IsOpen());

    const QByteArray toDevice("HURU\x00\x01\x02\xff", 8);
    unsigned int written = 12345;
    QVERIFY(serial.StreamOut(reinterpret_cast<const unsigned char*>(toDevice.constData()), toDevice.size(),
                             &written));
    QCOMPARE(written, unsigned(toDevice.size()));
    QByteArray received(toDevice.size(), '\0');
    QCOMPARE(::read(pty.Master(), received.data(), received.size()), ssize_t(toDevice.size()));
    QCOMPARE(received, toDevice);

    // Raw line: control characters and CR arrive unchanged.
    const QByteArray fromDevice("IAMA\r\n\x03\x7f", 8);
    QCOMPARE(::write(pty.Master(), fromDevice.constData(), fromDevice.size()), ssize_t(fromDevice.size()));
    QByteArray input;
    unsigned char buffer[64];
    while (input.size() < fromDevice.size()) {
        const unsigned int count = serial.StreamIn(buffer, sizeof buffer);
        QVERIFY(count > 0);
        input.append(reinterpret_cast<const char*>(buffer), count);
    }
    QCOMPARE(input, fromDevice);
    serial.CloseSerialPort();
    QVERIFY(!serial.IsOpen());
}

void TestMacSerialIF::quietLineTimesOutWithoutDisconnect()
{
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));
    unsigned char byte = 0;
    errno = 0;
    QCOMPARE(serial.StreamIn(&byte, 1), 0u);
    QVERIFY(errno != ENXIO);
}

void TestMacSerialIF::hangUpReadsAsDisconnected()
{
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));
    pty.CloseMaster();
    unsigned char byte = 0;
    errno = 0;
    QCOMPARE(serial.StreamIn(&byte, 1), 0u);
    QCOMPARE(errno, ENXIO);
}

void TestMacSerialIF::refusesIndexOutsideList_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("minus one") << -1;
    QTest::newRow("count") << 1;
}

void TestMacSerialIF::refusesIndexOutsideList()
{
    QFETCH(int, index);
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    DebugLineCapture debug;
    QVERIFY(!serial.OpenSerialPort(index));
    QVERIFY(!serial.IsOpen());
    QCOMPARE(
        debug.linesWith({QString("Request to open serial port %1 but only 1 ports available").arg(index)})
            .size(),
        1);

    // An open port stays open and usable.
    QVERIFY(serial.OpenSerialPort(0));
    QVERIFY(!serial.OpenSerialPort(index));
    QVERIFY(serial.IsOpen());
    QVERIFY(!pty.SlaveClosed());
    unsigned int written = 0;
    const unsigned char byte = 'x';
    QVERIFY(serial.StreamOut(&byte, 1, &written));
}

void TestMacSerialIF::openingSecondPortClosesFirst()
{
    Pty first;
    Pty second;
    BarePtySerialIF serial({first.SlavePath(), second.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));
    QVERIFY(!first.SlaveClosed());
    QVERIFY(serial.OpenSerialPort(1));
    QVERIFY(first.SlaveClosed());
    QVERIFY(!second.SlaveClosed());

    const unsigned char byte = 'z';
    unsigned int written = 0;
    QVERIFY(serial.StreamOut(&byte, 1, &written));
    unsigned char received = 0;
    QCOMPARE(::read(second.Master(), &received, 1), ssize_t(1));
    QCOMPARE(received, byte);
}

void TestMacSerialIF::closeRestoresSettings()
{
    Pty pty;
    const int observer = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(observer >= 0);
    termios before{};
    QCOMPARE(tcgetattr(observer, &before), 0);
    {
        BarePtySerialIF serial({pty.SlavePath()});
        QVERIFY(serial.OpenSerialPort(0));
        termios during{};
        QCOMPARE(tcgetattr(observer, &during), 0);
        QVERIFY(!(during.c_lflag & ICANON));
        QCOMPARE(int(during.c_cc[VTIME]), 7);
        QCOMPARE(int(during.c_cc[VMIN]), 0);
        QCOMPARE(cfgetospeed(&during), speed_t(B230400));
    }
    termios after{};
    QCOMPARE(tcgetattr(observer, &after), 0);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(int(after.c_cc[VTIME]), int(before.c_cc[VTIME]));
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    ::close(observer);
}

void TestMacSerialIF::shortWriteReportsBytesSent()
{
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));

    // The far end takes a little and then goes away while the write is still under way.
    const int master = pty.Master();
    std::thread farEnd([&pty, master] {
        unsigned char byte = 0;
        (void)::read(master, &byte, 1);
        pty.CloseMaster();
    });
    const std::vector<unsigned char> data(4 * 1024 * 1024, 'A');
    unsigned int written = 0;
    DebugLineCapture debug;
    const bool complete = serial.StreamOut(data.data(), unsigned(data.size()), &written);
    farEnd.join();
    QVERIFY(!complete);
    QVERIFY(written > 0);
    QVERIFY(written < data.size());
    const QString report = QString("just %1 out of %2").arg(written).arg(data.size());
    QCOMPARE(debug.linesWith({"Could not send all data to serial device fd", report}).size(), 1);
}

// The far end is there but reads nothing: the write gives up like a read, with what it sent.
void TestMacSerialIF::writeToLineThatStoppedReadingTimesOut()
{
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));

    const std::vector<unsigned char> data(1024 * 1024, 'A');
    unsigned int written = 0;
    std::promise<std::pair<bool, int>> outcome;
    std::future<std::pair<bool, int>> done = outcome.get_future();
    DebugLineCapture debug;
    std::thread writer([&] {
        errno = 0;
        const bool complete = serial.StreamOut(data.data(), unsigned(data.size()), &written);
        outcome.set_value({complete, errno});
    });
    const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended) {
        pty.CloseMaster(); // frees a write that would wait for ever
    }
    writer.join();
    QVERIFY(ended);
    const auto [complete, error] = done.get();
    QVERIFY(!complete);
    QCOMPARE(error, ETIMEDOUT);
    QVERIFY(written > 0);
    QVERIFY(written < data.size());
    QCOMPARE(debug.linesWith({"Timed out writing to serial device fd"}).size(), 1);
    QCOMPARE(debug.linesWith({QString("just %1 out of %2").arg(written).arg(data.size())}).size(), 1);
    serial.CloseSerialPort();
    QVERIFY(!serial.IsOpen());
}

// A frame cut short by a far end that stopped reading: what the line still holds is dropped, so
// the far end, reading again, finds the next frame right behind what it had already been given.
void TestMacSerialIF::flushedOutputNeverReachesTheFarEnd()
{
    Pty pty;
    BarePtySerialIF serial({pty.SlavePath()});
    QVERIFY(serial.OpenSerialPort(0));
    const std::vector<unsigned char> frame(16030, 'A');
    unsigned int written = 0;
    DebugLineCapture debug;
    QVERIFY(!serial.StreamOut(frame.data(), unsigned(frame.size()), &written));
    QVERIFY(written > 8192);

    serial.FlushOutput();
    const unsigned char next[] = {'H', 'U', 'R', 'U', 0x5f, 0x02, 0x29, 0x66};
    QVERIFY(serial.StreamOut(next, sizeof next, &written));
    QByteArray received;
    char buffer[4096];
    ::fcntl(pty.Master(), F_SETFL, ::fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
    for (ssize_t count; (count = ::read(pty.Master(), buffer, sizeof buffer)) > 0;) {
        received.append(buffer, count);
    }
    QVERIFY(received.endsWith(QByteArray(reinterpret_cast<const char*>(next), sizeof next)));
    // A pseudo-terminal hands its far end up to 4 KiB before anyone reads them; the rest is gone.
    QVERIFY2(received.size() <= 4096 + int(sizeof next), QByteArray::number(received.size()).constData());
    serial.CloseSerialPort();
}

void TestMacSerialIF::closedPortMovesNothing()
{
    MacSerialIF serial;
    QVERIFY(!serial.IsOpen());
    unsigned char buffer[4] = {};
    QCOMPARE(serial.StreamIn(buffer, sizeof buffer), 0u);
    unsigned int written = 77;
    QVERIFY(!serial.StreamOut(buffer, sizeof buffer, &written));
    QCOMPARE(written, 77u);
    QCOMPARE(serial.GetBytesAvailable(), 0);
    serial.CloseSerialPort();
    serial.FlushInput();
    serial.FlushOutput();
}

void TestMacSerialIF::permissionDeniedSaysSo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyACM9");
    QFile port(path);
    QVERIFY(port.open(QIODevice::WriteOnly));
    port.close();
    QVERIFY(::chmod(path.toLocal8Bit().constData(), 0) == 0);

    const int status = RunUnprivileged([&path] {
        DebugLineCapture debug;
        BarePtySerialIF serial({path});
        const bool opened = serial.OpenSerialPort(0);
        const bool said =
            debug.linesWith({"No permission to open serial port", path, "join dialout and log in again"})
                .size() == 1;
        return !opened && said ? 0 : 1;
    });
    QCOMPARE(status, 0);
}

void TestMacSerialIF::secondOpenIsRefusedAsBusy_data()
{
    QTest::addColumn<bool>("privileged");
    QTest::newRow("unprivileged") << false;
    // Run as root, the terminal's exclusive use lets the second opener in: the lock keeps it out.
    QTest::newRow("as the test runs (root here)") << true;
}

// A second copy of the transport on a port the first holds is refused as busy, with the one line
// that says so; once the first lets go, it opens.
void TestMacSerialIF::secondOpenIsRefusedAsBusy()
{
    QFETCH(bool, privileged);
    Pty pty;
    QVERIFY(::chmod(pty.SlavePath().toLocal8Bit().constData(), 0666) == 0);
    const QString path = pty.SlavePath();
    const auto check = [&path] {
        // The retries write a line each for two seconds: keep only the verdict.
        static std::atomic<int> busyLines{0};
        busyLines = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
                if (line.contains("is busy: another program has it open")) {
                    ++busyLines;
                }
            });
        BarePtySerialIF first({path});
        BarePtySerialIF second({path});
        if (!first.OpenSerialPort(0)) {
            qInstallMessageHandler(previous);
            return 2;
        }
        const bool refused = !second.OpenSerialPort(0) && !second.IsOpen() && first.IsOpen() &&
                             second.LastOpenRefusal() == CSerialIF::OpenRefusal::Busy;
        qInstallMessageHandler(previous);
        if (!refused || busyLines != 1) {
            std::fprintf(stderr, "refused %d, busy lines %d\n", int(refused), busyLines.load());
            return 1;
        }
        // A pseudo-terminal keeps exclusive use past its slave's last close while its master is
        // open: only a privileged opener gets past it to show that the lock went with the first.
        if (::geteuid() != 0) {
            return 0;
        }
        first.CloseSerialPort();
        return second.OpenSerialPort(0) ? 0 : 3;
    };
    const int status = privileged ? check() : RunUnprivileged(check);
    QCOMPARE(status, 0);
}

QTEST_GUILESS_MAIN(TestMacSerialIF)
#include "tst_macserialif.moc"
