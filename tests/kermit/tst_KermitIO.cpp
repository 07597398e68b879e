// The Kermit I/O layer on its own: the packet reader's framing and limits, the writer's bound on
// write calls, and the file callbacks in binary and text modes.

#include "CQuitFlagIF.h"
#include "CSerialIF.h"
#include "KermitIO.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Input waiting in memory; output taken at most writeLimit bytes a call.
class ByteTransport : public CSerialIF
{
public:
    QStringList QuerySerialPorts() override { return {"bytes"}; }
    bool OpenSerialPort(int) override { return open = true; }
    void CloseSerialPort() override { open = false; }
    bool IsOpen() override { return open; }
    int GetSerialPortCount() const override { return 1; }
    int GetBytesAvailable() const override { return 0; }
    unsigned int StreamIn(unsigned char* buffer, unsigned int length) override
    {
        const unsigned int n = std::min<unsigned int>(length, static_cast<unsigned int>(input.size()));
        std::memcpy(buffer, input.constData(), n);
        input.remove(0, n);
        // Records the length asked for rather than the count delivered, so
        // readsFewBytesWhileSendingData can check how much the reader requests per call.
        lastReadSize = length;
        return n;
    }
    bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) override
    {
        // Counted before the open check, so calls on a closed transport still count; the "closed
        // transport" row expects 10 of them.
        ++writeCalls;
        if (!open)
            return false;
        // A writeLimit of 0 takes every byte; otherwise each call takes at most writeLimit, e.g.
        // 11 bytes at limit 1 leave 10 unwritten after the first call.
        const unsigned int n = writeLimit ? std::min(length, writeLimit) : length;
        output.append(reinterpret_cast<const char*>(buffer), n);
        *written = n;
        // A short write returns false but still reports the partial count through written.
        return n == length;
    }
    void FlushInput() override { input.clear(); }
    void FlushOutput() override {}

    // StreamIn ignores this flag, so the -1 from reading a closed transport has to come from the
    // reader checking IsOpen, not from StreamIn.
    bool open = true;
    QByteArray input;
    QByteArray output;
    unsigned int writeLimit = 0;
    int writeCalls = 0;
    unsigned int lastReadSize = 0;
};

struct Layer
{
    std::unique_ptr<KermitControl> k = std::make_unique<KermitControl>();
    std::unique_ptr<KermitResponse> r = std::make_unique<KermitResponse>();
    ByteTransport transport;
    // A one-entry file list holding only a null pointer, handed to kermit_init.
    unsigned char* files[1] = {nullptr};

    Layer()
    {
        kermit_init(k.get(), r.get(), files, &transport);
        // Keeps waits short: the "silence" row returns only after this one-second timeout runs
        // out.
        k->timeoutSeconds = 1;
    }
    int read(QByteArray& packet)
    {
        // Eight bytes larger than the slot size that readpkt is told it may fill.
        unsigned char buffer[kKermitReceiveSlotSize + 8];
        const int n = readpkt(k.get(), buffer, kKermitReceiveSlotSize);
        // Timeouts and errors (n <= 0) leave the packet empty, which is what the error rows
        // compare against.
        packet = n > 0 ? QByteArray(reinterpret_cast<const char*>(buffer), n) : QByteArray();
        return n;
    }
};

QByteArray readAll(KermitControl* k)
{
    QByteArray bytes;
    // readfile gives each byte as a non-negative int and a negative value at the end of the file,
    // which ends the loop.
    for (int c = readfile(k); c >= 0; c = readfile(k))
        bytes += static_cast<char>(c);
    return bytes;
}

} // namespace

class tst_KermitIO : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }
    void readsOnePacket_data();
    void readsOnePacket();
    void keepsLeftoverForNextRead();
    void readsFewBytesWhileSendingData();
    void quitEndsTheWait();
    void boundsWriteCalls_data();
    void boundsWriteCalls();
    void readsFile_data();
    void readsFile();
    void describesFile_data();
    void describesFile();
    void writesAndClosesReceivedFile();

private:
    QString makeFile(const QString& name, const QByteArray& content);
    QTemporaryDir mDir;
};

QString tst_KermitIO::makeFile(const QString& name, const QByteArray& content)
{
    const QString path = mDir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void tst_KermitIO::readsOnePacket_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("packet");

    // Bytes before the start mark are skipped; the result 3 counts "# Y" without the start mark or
    // the CR.
    QTest::newRow("noise before the start") << QByteArray("noise\x01# Y\r") << 3 << QByteArray("# Y");
    QTest::newRow("line feed ends it") << QByteArray("\x01# Y\n") << 3 << QByteArray("# Y");
    // A second start mark drops the partial packet, so only "# N" is returned.
    QTest::newRow("a new start begins again") << QByteArray("\x01# \x01# N\r") << 3 << QByteArray("# N");
    // Three Ctrl-C in a row end the read with -1 before the packet that follows them.
    QTest::newRow("three Ctrl-C") << QByteArray("\x03\x03\x03\x01# Y\r") << -1 << QByteArray();
    // A byte between the Ctrl-Cs breaks the run, so the packet is still read.
    QTest::newRow("Ctrl-C not in a row") << QByteArray("\x03\x03x\x03\x01# Y\r") << 3 << QByteArray("# Y");
    // An overlong packet is dropped and reported as 0, the same as a timeout.
    QTest::newRow("longer than the engine takes")
        << "\x01" + QByteArray(3000, 'A') + "\r" << 0 << QByteArray();
    QTest::newRow("silence") << QByteArray() << 0 << QByteArray();
}

void tst_KermitIO::readsOnePacket()
{
    QFETCH(QByteArray, line);
    QFETCH(int, result);
    QFETCH(QByteArray, packet);

    Layer layer;
    layer.transport.input = line;
    QByteArray got;
    QCOMPARE(layer.read(got), result);
    QCOMPARE(got, packet);
}

void tst_KermitIO::keepsLeftoverForNextRead()
{
    Layer layer;
    // Both packets arrive in one StreamIn call.
    layer.transport.input = QByteArray("\x01# Y\r\x01#!Y\r");
    QByteArray got;
    QCOMPARE(layer.read(got), 3);
    // The transport is empty after the first read, so the second packet must come from bytes the
    // reader kept itself.
    QVERIFY(layer.transport.input.isEmpty());
    QCOMPARE(layer.read(got), 3);
    QCOMPARE(got, QByteArray("#!Y"));

    // A closed transport fails the read at once.
    layer.transport.open = false;
    QCOMPARE(layer.read(got), -1);
}

void tst_KermitIO::readsFewBytesWhileSendingData()
{
    Layer layer;
    layer.k->state = eKermitSendData;
    layer.transport.input = QByteArray("\x01# Y\r\x01#!Y\r");
    QByteArray got;
    QCOMPARE(layer.read(got), 3);
    // While sending data the reader asks for only 8 bytes a call, so it takes no more than the
    // acknowledgement it needs.
    QCOMPARE(layer.transport.lastReadSize, 8u);
    layer.k->state = eKermitSendEof;
    layer.transport.input = QByteArray("\x01#\"Y\r");
    QCOMPARE(layer.read(got), 3);
    // In other states it asks for 10240 bytes at once.
    QCOMPARE(layer.transport.lastReadSize, 10240u);
}

void tst_KermitIO::quitEndsTheWait()
{
    struct Quitting : CQuitFlagIF
    {
        bool IsAppQuitting() const override { return true; }
    } quitting;
    Layer layer;
    // A wait the test could not sit out: only the quit flag can end it.
    layer.k->timeoutSeconds = 24 * 3600;
    // readpkt looks at the quit flag through context; returning true at once ends the day-long
    // wait with 0.
    layer.k->context = &quitting;
    QByteArray got;
    QCOMPARE(layer.read(got), 0);
}

void tst_KermitIO::boundsWriteCalls_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<unsigned int>("perCall");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("calls");

    // perCall 0 means no limit, so 100 bytes go in a single call.
    QTest::newRow("one write") << 100 << 0u << true << 0 << 1;
    QTest::newRow("ten short writes") << 10 << 1u << true << 0 << 10;
    // Eleven one-byte writes would be needed, but tx_data gives up after ten calls and returns -1.
    QTest::newRow("more than ten needed") << 11 << 1u << true << -1 << 10;
    // Every call fails on the closed transport, yet tx_data still tries ten times before returning
    // -1.
    QTest::newRow("closed transport") << 10 << 0u << false << -1 << 10;
    // A zero count makes no call and succeeds.
    QTest::newRow("nothing to write") << 0 << 0u << true << 0 << 0;
}

void tst_KermitIO::boundsWriteCalls()
{
    QFETCH(int, count);
    QFETCH(unsigned int, perCall);
    QFETCH(bool, open);
    QFETCH(int, result);
    QFETCH(int, calls);

    Layer layer;
    layer.transport.writeLimit = perCall;
    layer.transport.open = open;
    const QByteArray bytes(count, 'x');
    QCOMPARE(tx_data(layer.k.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), count),
             result);
    QCOMPARE(layer.transport.writeCalls, calls);
}

void tst_KermitIO::readsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("binary as it is") << QByteArray("a\nb\0\xff", 5) << true << QByteArray("a\nb\0\xff", 5);
    // Text mode turns each LF into CR LF, so 4 bytes read back as 6.
    QTest::newRow("text with CR LF") << QByteArray("a\nb\n") << false << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    // 10000 bytes are more than one read of the file, so the loop must cross buffer refills.
    QTest::newRow("several buffers") << QByteArray(10000, 'z') << true << QByteArray(10000, 'z');
}

void tst_KermitIO::readsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, binary);
    QFETCH(QByteArray, bytes);

    const QByteArray path = makeFile("read.dat", content).toUtf8();
    Layer layer;
    layer.k->binary = binary ? 1 : 0;
    // Reading before any open returns -1 instead of a byte.
    QCOMPARE(readfile(layer.k.get()), -1); // nothing open yet
    QCOMPARE(openfile(layer.k.get(), reinterpret_cast<const unsigned char*>(path.constData()), 1), 0);
    QCOMPARE(layer.k->firstByte, short(1));
    QCOMPARE(readAll(layer.k.get()), bytes);
    // A second close with nothing open still returns 0.
    QCOMPARE(closefile(layer.k.get(), 'Z', 1), 0);
    QCOMPARE(closefile(layer.k.get(), 'Z', 1), 0);
}

void tst_KermitIO::describesFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bufferLength");
    QTest::addColumn<long>("size");
    QTest::addColumn<short>("type");

    // Tab, CR, LF and form feed still count as text (type 0); the size is the 13 raw bytes.
    QTest::newRow("text") << QByteArray("plain\ttext\r\n\f") << 24 << 13L << short(0);
    // The \x01 byte makes the file binary (type 1).
    QTest::newRow("binary") << QByteArray("bin\x01") << 24 << 4L << short(1);
    // The date "YYYYMMDD HH:MM:SS" is 17 characters plus its terminator, so a 17-byte buffer fails
    // with -1 and leaves found untouched.
    QTest::newRow("date buffer too short") << QByteArray("x") << 17 << -1L << short(-1);
}

void tst_KermitIO::describesFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bufferLength);
    QFETCH(long, size);
    QFETCH(short, type);

    const QByteArray path = makeFile("info.dat", content).toUtf8();
    Layer layer;
    unsigned char date[32] = {};
    // Starts at -1 so a failure that never sets it shows as -1.
    short found = -1;
    const auto* name = reinterpret_cast<const unsigned char*>(path.constData());
    QCOMPARE(fileinfo(layer.k.get(), name, date, bufferLength, &found, 0), size);
    QCOMPARE(found, type);
    // The date is checked only when the call succeeded.
    if (size >= 0)
        QVERIFY(QRegularExpression("^\\d{8} \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromLatin1(reinterpret_cast<const char*>(date)))
                    .hasMatch());
    // A file that does not exist gives -1 even with a large enough buffer.
    const QByteArray missing = mDir.filePath("missing").toUtf8();
    QCOMPARE(fileinfo(layer.k.get(), reinterpret_cast<const unsigned char*>(missing.constData()), date, 24,
                      &found, 0),
             -1L);
}

void tst_KermitIO::writesAndClosesReceivedFile()
{
    Layer layer;
    const QByteArray kept = mDir.filePath("kept.dat").toUtf8();
    const QByteArray discarded = mDir.filePath("discarded.dat").toUtf8();

    layer.k->binary = 0;
    QCOMPARE(openfile(layer.k.get(), reinterpret_cast<const unsigned char*>(kept.constData()), 2), 0);
    // Nine bytes with a NUL after "cd".
    const QByteArray text("ab\r\ncd\0ef", 9);
    QCOMPARE(writefile(layer.k.get(), reinterpret_cast<const unsigned char*>(text.constData()), text.size()),
             0);
    QCOMPARE(closefile(layer.k.get(), 'Z', 2), 0);
    QFile keptFile(QString::fromUtf8(kept));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    // In text mode CR LF became LF and nothing from the NUL on reached the file.
    QCOMPARE(keptFile.readAll(), QByteArray("ab\ncd"));

    QCOMPARE(openfile(layer.k.get(), reinterpret_cast<const unsigned char*>(discarded.constData()), 2), 0);
    // Closing with 'D' deletes the file just opened, while the earlier file stays.
    QCOMPARE(closefile(layer.k.get(), 'D', 3), 0);
    QVERIFY(!QFile::exists(QString::fromUtf8(discarded)));
    QVERIFY(QFile::exists(QString::fromUtf8(kept)));

    // Opening with 4 fails, and a close with 4 and nothing open returns -1.
    QCOMPARE(openfile(layer.k.get(), reinterpret_cast<const unsigned char*>(kept.constData()), 4), -1);
    QCOMPARE(closefile(layer.k.get(), 'Z', 4), -1);
}

QTEST_GUILESS_MAIN(tst_KermitIO)
#include "tst_KermitIO.moc"
