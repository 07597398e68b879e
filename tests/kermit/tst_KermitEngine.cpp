// The engine's pieces on their own: the block check, the Send-Init agreement, the data encoding
// and what goes on the line when a transfer cannot start or is cancelled.

#include "KermitEncoder.h"
#include "KermitEngine.h"
#include "KermitFrame.h"
#include "KermitSendInit.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>

// Packets sent, each as its sequence number and block check type.
using Errors = QList<QPair<int, int>>;

class tst_KermitEngine : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValue();
    void agreesWithReceiver_data();
    void agreesWithReceiver();
    void encodesData_data();
    void encodesData();
    void shortPacketsStillCarryData();
    void missingFileSendsErrorOnly();
    void cancelSendsUserQuit();
    void cancelWaitsForAcknowledgements_data();
    void cancelWaitsForAcknowledgements();
    void nakForTheNextNumber_data();
    void nakForTheNextNumber();
    void nakForTheNextNumberSendsTheUnacknowledgedAgain();
    void endUnanswered_data();
    void endUnanswered();
    void cancelAtTheSendInit_data();
    void cancelAtTheSendInit();
    void cancelAtAFullWindow();
};

namespace {

struct Line
{
    QList<QByteArray> packets;
};

int recordWrite(KermitControl* k, const unsigned char* bytes, int count)
{
    static_cast<Line*>(k->context)->packets << QByteArray(reinterpret_cast<const char*>(bytes), count);
    return 0;
}
int noPacket(KermitControl*, unsigned char*, int)
{
    return 0;
}
int openMissing(KermitControl*, const unsigned char*, int)
{
    return -1;
}
int openAny(KermitControl*, const unsigned char*, int)
{
    return 0;
}
long sizeUnknown(KermitControl*, const unsigned char*, unsigned char*, int, short*, short)
{
    return -1;
}
long sizeTen(KermitControl*, const unsigned char*, unsigned char* date, int, short*, short)
{
    date[0] = 0;
    return 10;
}
int endOfFile(KermitControl*)
{
    return -1;
}
int twelveHighCarriageReturns(KermitControl* k)
{
    return k->inputCount++ < 12 ? 0x8d : -1;
}
// A megabyte that does not compress into repeat counts.
int megabyte(KermitControl* k)
{
    const int at = k->inputCount++;
    return at < (1 << 20) ? (at * 131 + (at >> 8)) & 0xff : -1;
}

struct Engine
{
    std::unique_ptr<KermitControl> k = std::make_unique<KermitControl>();
    std::unique_ptr<KermitResponse> r = std::make_unique<KermitResponse>();
    unsigned char name[kKermitNameSize] = "/tmp/image.orvs";
    unsigned char* files[2] = {name, nullptr};
    Line line;

    Engine(bool fileExists)
    {
        k->binary = 1;
        k->transferMode = 1;
        k->blockCheckType = 3;
        k->fileList = files;
        k->readPacket = noPacket;
        k->writeData = recordWrite;
        k->openFile = fileExists ? openAny : openMissing;
        k->fileInfo = fileExists ? sizeTen : sizeUnknown;
        k->readFile = endOfFile;
        k->context = &line;
    }
};

// The packet type of a framed packet: start, length, sequence, type.
char typeOf(const QByteArray& packet)
{
    return packet.size() > 3 ? packet[3] : 0;
}

char seqOf(const QByteArray& packet)
{
    return packet.size() > 2 ? static_cast<char>(packet[2] - 32) : -1;
}

// Hands the engine the receiver's packet of that sequence number, type and data, as the packet
// reader stores it (without its start and end characters).
int answer(Engine& e, short action, int seq, unsigned char type, const QByteArray& data = {})
{
    KermitSendSlot packet{};
    std::memcpy(packet.bytes + orvkermit::kDataOffset, data.constData(), static_cast<size_t>(data.size()));
    orvkermit::buildPacket(packet, seq, type, static_cast<int>(data.size()),
                           e.k->state == eKermitSendInit ? 1 : e.k->link.checkType, 1, 13);
    short slot = -1;
    unsigned char* buffer = getrslot(e.k.get(), &slot);
    const int length = packet.length - 2;
    std::memcpy(buffer, packet.bytes + packet.start + 1, static_cast<size_t>(length));
    buffer[length] = 0;
    return kermit(action, e.k.get(), slot, length, "", e.r.get());
}

// A Send-Init acknowledgement: packets of up to 94, our prefixes and repeat counts, block check
// `check`, long packets, sliding windows of `window`, attributes.
QByteArray sendInitAck(char check, int window)
{
    return QByteArray("~' @-#Y") + check + "~." + static_cast<char>(window + 32) + "\"U";
}

// The sequence number and block check (3, 1, or 0 when neither fits) of each packet sent.
Errors numbersAndChecks(const QList<QByteArray>& packets)
{
    Errors result;
    for (const QByteArray& packet : packets) {
        const auto* body = reinterpret_cast<const unsigned char*>(packet.constData()) + 1;
        const int length = static_cast<int>(packet.size()) - 2;
        orvkermit::ReceivedPacket p{};
        const int check = orvkermit::parsePacket(body, length, 3, p)   ? 3
                          : orvkermit::parsePacket(body, length, 1, p) ? 1
                                                                       : 0;
        result.append({seqOf(packet), check});
    }
    return result;
}

// Runs the transfer, the receiver's Send-Init acknowledgement being `ack` and every later packet
// acknowledged, up to the first packet of type `awaiting`, whose answer is still to come.
void runUpTo(Engine& e, const QByteArray& ack, char awaiting)
{
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    QCOMPARE(kermit(eKermitSend, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    QCOMPARE(answer(e, eKermitRun, 0, 'Y', ack), static_cast<int>(eKermitRunning));
    while (typeOf(e.line.packets.last()) != awaiting)
        QCOMPARE(answer(e, eKermitRun, seqOf(e.line.packets.last()), 'Y'), static_cast<int>(eKermitRunning));
}

// Runs the transfer up to its data with the receiver's Send-Init acknowledgement `ack`.
void startData(Engine& e, const QByteArray& ack)
{
    e.k->readFile = megabyte;
    runUpTo(e, ack, 'D');
}

} // namespace

void tst_KermitEngine::crcCheckValue()
{
    const unsigned char text[] = "123456789";
    QCOMPARE(orvkermit::crc16(text, 9), static_cast<unsigned short>(0x2189));
}

void tst_KermitEngine::agreesWithReceiver_data()
{
    QTest::addColumn<QByteArray>("ack");
    QTest::addColumn<int>("packetMax");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("checkType");
    QTest::addColumn<char>("repeat");
    QTest::addColumn<char>("binary");
    QTest::addColumn<bool>("attributes");

    QTest::newRow("gkermit") << QByteArray("~' @-#Y3~*!J*0+++J\"U1@") << 4000 << 1 << 3 << '~' << '\0'
                             << true;
    QTest::newRow("C-Kermit") << QByteArray("~/ @-#Y3~^>J)0___N\"U1@") << 3999 << 30 << 3 << '~' << '\0'
                              << true;
    QTest::newRow("empty acknowledgement: protocol defaults")
        << QByteArray() << 80 << 1 << 1 << '\0' << '\0' << false;
    QTest::newRow("other block check: type 1")
        << QByteArray("~' @-#Y1~") << 94 << 1 << 1 << '~' << '\0' << false;
    QTest::newRow("receiver wants 8th-bit prefix")
        << QByteArray("~' @-#&3 ") << 94 << 1 << 3 << '\0' << '&' << false;
    QTest::newRow("long packets without a length: 500")
        << QByteArray("~' @-#Y3~\"") << 500 << 1 << 3 << '~' << '\0' << false;
}

void tst_KermitEngine::agreesWithReceiver()
{
    QFETCH(QByteArray, ack);
    QFETCH(int, packetMax);
    QFETCH(int, window);
    QFETCH(int, checkType);
    QFETCH(char, repeat);
    QFETCH(char, binary);
    QFETCH(bool, attributes);

    Engine e(true);
    QCOMPARE(kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    orvkermit::negotiate(*e.k, reinterpret_cast<const unsigned char*>(ack.constData()), ack.size());
    QCOMPARE(e.k->link.sendPacketMax, packetMax);
    QCOMPARE(e.k->link.window, window);
    QCOMPARE(e.k->link.checkType, checkType);
    QCOMPARE(e.k->link.repeatPrefix, static_cast<unsigned char>(repeat));
    QCOMPARE(e.k->link.binPrefix, static_cast<unsigned char>(binary));
    QCOMPARE(e.k->link.attributes, attributes);
}

void tst_KermitEngine::encodesData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("binPrefix");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("framing characters")
        << QByteArray("\x01\x03\x0a\x0d", 4) << false << QByteArray("#A#C#J#M");
    QTest::newRow("their 8-bit twins") << QByteArray("\x81\x8d", 2) << false << QByteArray("#\xc1#\xcd");
    QTest::newRow("NUL, XON, XOFF and their 8-bit twins")
        << QByteArray("\x00\x11\x13\x80\x91\x93", 6) << false << QByteArray("#@#Q#S#\xc0#\xd1#\xd3");
    QTest::newRow("other controls go bare")
        << QByteArray("\x02\x1b\x7f\x82\x9b\xff") << false << QByteArray("\x02\x1b\x7f\x82\x9b\xff");
    QTest::newRow("prefix characters") << QByteArray("#~&\xa3") << false << QByteArray("###~&#\xa3");
    QTest::newRow("short run stays literal") << QByteArray("AAA") << false << QByteArray("AAA");
    QTest::newRow("run") << QByteArray("AAAAA") << false << QByteArray("~%A");
    QTest::newRow("run of a prefixed byte") << QByteArray("\r\r\r") << false << QByteArray("~##M");
    QTest::newRow("8th-bit prefix") << QByteArray("\xc1\x8d&") << true << QByteArray("&A&#M#&");
}

void tst_KermitEngine::encodesData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, binPrefix);
    QFETCH(QByteArray, encoded);

    Engine e(true);
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    e.k->link.repeatPrefix = '~';
    e.k->link.binPrefix = binPrefix ? '&' : 0;
    orvkermit::buildPrefixTable(*e.k);
    QByteArray out;
    for (int i = 0; i < bytes.size();) {
        int run = 1;
        while (i + run < bytes.size() && bytes[i + run] == bytes[i])
            ++run;
        unsigned char unit[orvkermit::kMaxUnit];
        const int n = orvkermit::encodeRun(*e.k, static_cast<unsigned char>(bytes[i]), run, unit);
        out += QByteArray(reinterpret_cast<const char*>(unit), n);
        i += run;
    }
    QCOMPARE(out, encoded);
}

void tst_KermitEngine::shortPacketsStillCarryData()
{
    Engine e(true);
    e.k->readFile = twelveHighCarriageReturns;
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    const QByteArray ack("*' @-#&3~");
    orvkermit::negotiate(*e.k, reinterpret_cast<const unsigned char*>(ack.constData()), ack.size());
    orvkermit::buildPrefixTable(*e.k);
    e.k->lookahead = orvkermit::kNoLookahead;
    const int capacity = orvkermit::dataCapacity(e.k->link);
    QCOMPARE(capacity, 5);
    unsigned char field[16];
    while (!e.k->endOfFile)
        QVERIFY(orvkermit::fillFromFile(*e.k, field, capacity) > 0 || e.k->endOfFile);
    QCOMPARE(e.k->bytesSent, 12L);
}

void tst_KermitEngine::missingFileSendsErrorOnly()
{
    Engine e(false);
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    QCOMPARE(kermit(eKermitSend, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitFailed));
    QCOMPARE(e.line.packets.size(), 1);
    QCOMPARE(typeOf(e.line.packets[0]), 'E');
}

void tst_KermitEngine::cancelSendsUserQuit()
{
    Engine e(true);
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    QCOMPARE(kermit(eKermitSend, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    QCOMPARE(typeOf(e.line.packets.last()), 'S');
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    QCOMPARE(typeOf(e.line.packets.last()), 'E');
    QVERIFY(e.line.packets.last().contains("User Quit"));
    // Once cancelled, nothing more goes out.
    const qsizetype sent = e.line.packets.size();
    QCOMPARE(kermit(eKermitRun, e.k.get(), -1, 0, "", e.r.get()), static_cast<int>(eKermitFailed));
    QCOMPARE(e.line.packets.size(), sent);
}

void tst_KermitEngine::cancelWaitsForAcknowledgements_data()
{
    // What the receiver says about the data packet in flight while the cancel waits: nothing,
    // an acknowledgement, or a NAK.
    QTest::addColumn<char>("reply");
    QTest::newRow("no answer") << char(0);
    QTest::newRow("acknowledged") << 'Y';
    QTest::newRow("NAK") << 'N';
}

// A cancel's wait takes the receiver's answers and sends nothing new (a NAKed packet goes again);
// the error packet then goes under every sequence number the receiver may expect, and again on
// request.
void tst_KermitEngine::cancelWaitsForAcknowledgements()
{
    QFETCH(char, reply);
    Engine e(true);
    e.k->readFile = twelveHighCarriageReturns;
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    QCOMPARE(kermit(eKermitSend, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    while (typeOf(e.line.packets.last()) != 'D') {
        QCOMPARE(answer(e, eKermitRun, seqOf(e.line.packets.last()), 'Y'), static_cast<int>(eKermitRunning));
    }
    const QByteArray data = e.line.packets.last();
    const int seq = seqOf(data);
    QCOMPARE(kermitOutstanding(e.k.get()), 1);
    const qsizetype sent = e.line.packets.size();
    if (reply != 0) {
        QCOMPARE(answer(e, eKermitSettle, seq, static_cast<unsigned char>(reply)),
                 static_cast<int>(eKermitRunning));
    }
    QCOMPARE(kermitOutstanding(e.k.get()), reply == 'Y' ? 0 : 1);
    if (reply == 'N') {
        QCOMPARE(e.line.packets.size(), sent + 1);
        QCOMPARE(e.line.packets.last(), data);
    } else {
        QCOMPARE(e.line.packets.size(), sent);
    }
    const qsizetype beforeQuit = e.line.packets.size();
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    const QList<QByteArray> quit = e.line.packets.mid(beforeQuit);
    QList<int> numbers;
    for (const QByteArray& packet : quit) {
        QCOMPARE(typeOf(packet), 'E');
        numbers.append(seqOf(packet));
    }
    // The packet in flight may be acknowledged on its way back: the error goes under its number
    // and the next.
    const QList<int> expected = reply == 'Y' ? QList<int>{(seq + 1) % 64} : QList<int>{seq, (seq + 1) % 64};
    QCOMPARE(numbers, expected);
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    QCOMPARE(e.line.packets.mid(beforeQuit + quit.size()), quit);
    QCOMPARE(kermitOutstanding(e.k.get()), 0);
}

void tst_KermitEngine::nakForTheNextNumber_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<char>("awaiting"); // the packet whose answer is missing
    QTest::addColumn<bool>("acknowledges");

    // Stop and wait, the receiver asks for the next packet only once it has taken the one before.
    QTest::newRow("window 1, end of file") << 1 << 'Z' << true;
    QTest::newRow("window 1, end of transmission") << 1 << 'B' << true;
    // With sliding windows it also asks ahead while it still waits for the packet before.
    QTest::newRow("window 31, attributes") << 31 << 'A' << false;
    QTest::newRow("window 31, data") << 31 << 'D' << false;
    QTest::newRow("window 31, end of file") << 31 << 'Z' << false;
    QTest::newRow("window 31, end of transmission") << 31 << 'B' << false;
}

// A NAK for the number after the last packet sent: an acknowledgement of what is in flight only
// where the protocol makes it one, else the oldest packet unacknowledged goes again.
void tst_KermitEngine::nakForTheNextNumber()
{
    QFETCH(int, window);
    QFETCH(char, awaiting);
    QFETCH(bool, acknowledges);

    Engine e(true);
    e.k->readFile = twelveHighCarriageReturns;
    runUpTo(e, sendInitAck('3', window), awaiting);
    if (QTest::currentTestFailed())
        return;
    const QByteArray inFlight = e.line.packets.last();
    const int status = answer(e, eKermitRun, (seqOf(inFlight) + 1) % 64, 'N');
    if (acknowledges) {
        QCOMPARE(status, static_cast<int>(awaiting == 'B' ? eKermitDone : eKermitRunning));
        QCOMPARE(typeOf(e.line.packets.last()), 'B');
    } else {
        QCOMPARE(status, static_cast<int>(eKermitRunning));
        QCOMPARE(e.line.packets.last(), inFlight);
        QCOMPARE(kermitOutstanding(e.k.get()), 1);
    }
}

// With a window of 31: every packet in flight and not acknowledged goes again, oldest first, and
// none is taken as acknowledged.
void tst_KermitEngine::nakForTheNextNumberSendsTheUnacknowledgedAgain()
{
    Engine e(true);
    startData(e, sendInitAck('3', 31));
    const qsizetype firstData = e.line.packets.size() - 1;
    while (kermitReadyToSend(e.k.get()))
        QCOMPARE(kermit(eKermitContinue, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    QList<QByteArray> inFlight = e.line.packets.mid(firstData);
    QCOMPARE(inFlight.size(), 31);
    const int next = (seqOf(inFlight.last()) + 1) % 64;
    QCOMPARE(answer(e, eKermitRun, seqOf(inFlight[5]), 'Y'), static_cast<int>(eKermitRunning));
    inFlight.removeAt(5);
    const qsizetype before = e.line.packets.size();
    QCOMPARE(answer(e, eKermitRun, next, 'N'), static_cast<int>(eKermitRunning));
    QCOMPARE(e.line.packets.mid(before), inFlight);
    QCOMPARE(kermitOutstanding(e.k.get()), 30);
}

void tst_KermitEngine::endUnanswered_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<char>("awaiting"); // the packet whose answers never come
    QTest::addColumn<int>("result");

    QTest::newRow("window 1, end of file") << 1 << 'Z' << int(eKermitFailed);
    QTest::newRow("window 1, end of transmission") << 1 << 'B' << int(eKermitDoneEndUnconfirmed);
    QTest::newRow("window 31, end of file") << 31 << 'Z' << int(eKermitFailed);
    QTest::newRow("window 31, end of transmission") << 31 << 'B' << int(eKermitDoneEndUnconfirmed);
}

// Every try of the end of file, or of the end of transmission, times out. The receiver that
// acknowledged the end of file holds the file whole: an end of transmission left unanswered is
// told apart from a failure, and sends no error after it; an end of file left unanswered fails.
void tst_KermitEngine::endUnanswered()
{
    QFETCH(int, window);
    QFETCH(char, awaiting);
    QFETCH(int, result);

    Engine e(true);
    e.k->readFile = twelveHighCarriageReturns;
    runUpTo(e, sendInitAck('3', window), awaiting);
    if (QTest::currentTestFailed())
        return;
    const qsizetype before = e.line.packets.size();
    int status = eKermitRunning;
    for (int timeOuts = 0; status == eKermitRunning && timeOuts <= e.k->retryLimit; ++timeOuts)
        status = kermit(eKermitRun, e.k.get(), -1, 0, "", e.r.get());
    QCOMPARE(status, result);
    // Each try went out, and only the end of file's failure tells the receiver.
    const QList<QByteArray> after = e.line.packets.mid(before);
    QCOMPARE(std::count_if(after.begin(), after.end(),
                           [awaiting](const QByteArray& p) { return typeOf(p) == awaiting; }),
             e.k->retryLimit - 1);
    QCOMPARE(typeOf(e.line.packets.last()), result == eKermitFailed ? 'E' : awaiting);
    // Asked again, the engine tells the same end.
    QCOMPARE(kermit(eKermitRun, e.k.get(), -1, 0, "", e.r.get()), result);
    QCOMPARE(kermit(eKermitContinue, e.k.get(), 0, 0, "", e.r.get()), result);
}

void tst_KermitEngine::cancelAtTheSendInit_data()
{
    QTest::addColumn<QByteArray>("ack"); // what the cancel's wait takes, if anything
    QTest::addColumn<Errors>("errors");

    // Whether the receiver took the Send-Init is unknown: it expects the Send-Init in the default
    // check, or the file header in the check asked for, or (had it wanted another) the default.
    QTest::newRow("no acknowledgement") << QByteArray() << Errors{{0, 1}, {1, 3}, {1, 1}};
    QTest::newRow("acknowledged, check agreed") << sendInitAck('3', 1) << Errors{{1, 3}};
    QTest::newRow("acknowledged, another check wanted") << sendInitAck('2', 1) << Errors{{1, 1}};
}

// A cancel before the file header: the error goes in the block check the receiver expects.
void tst_KermitEngine::cancelAtTheSendInit()
{
    QFETCH(QByteArray, ack);
    QFETCH(Errors, errors);

    Engine e(true);
    kermit(eKermitInit, e.k.get(), 0, 0, "", e.r.get());
    QCOMPARE(kermit(eKermitSend, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    if (!ack.isEmpty())
        QCOMPARE(answer(e, eKermitSettle, 0, 'Y', ack), static_cast<int>(eKermitRunning));
    QCOMPARE(kermitOutstanding(e.k.get()), ack.isEmpty() ? 1 : 0);
    const qsizetype before = e.line.packets.size();
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    const QList<QByteArray> quit = e.line.packets.mid(before);
    for (const QByteArray& packet : quit)
        QCOMPARE(typeOf(packet), 'E');
    QCOMPARE(numbersAndChecks(quit), errors);
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    QCOMPARE(e.line.packets.mid(before + quit.size()), quit);
}

// 31 data packets unacknowledged: the receiver may still wait for the oldest of them, or, their
// acknowledgements on the way, for any later one up to the next.
void tst_KermitEngine::cancelAtAFullWindow()
{
    Engine e(true);
    startData(e, sendInitAck('3', 31));
    const int oldest = seqOf(e.line.packets.last());
    while (kermitReadyToSend(e.k.get()))
        QCOMPARE(kermit(eKermitContinue, e.k.get(), 0, 0, "", e.r.get()), static_cast<int>(eKermitRunning));
    QCOMPARE(kermitOutstanding(e.k.get()), 31);
    const qsizetype before = e.line.packets.size();
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    const QList<QByteArray> quit = e.line.packets.mid(before);
    Errors expected;
    for (int i = 0; i <= 31; ++i)
        expected.append({(oldest + i) % 64, 3});
    QCOMPARE(numbersAndChecks(quit), expected);
    // Sent again, the same packets go, the oldest included.
    QCOMPARE(kermit(eKermitError, e.k.get(), 0, 0, "User Quit", e.r.get()), static_cast<int>(eKermitFailed));
    QCOMPARE(e.line.packets.mid(before + quit.size()), quit);
}

QTEST_GUILESS_MAIN(tst_KermitEngine)
#include "tst_KermitEngine.moc"
