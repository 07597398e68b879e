// The device's Kermit receiver packet by packet, with a sender written here: what a sender may
// leave unprefixed, 8th-bit and repeat prefixes, block checks, a damaged packet, a repeated
// packet, a sliding window with the line faults of the fault plan, and the three Ctrl-C that
// abort a receiver in remote mode.
#include "KermitReceiver.h"

#include <QTest>

#include <map>

using devsim::Bytes;
using devsim::FaultKind;
using devsim::KermitReceiver;

namespace {

char tochar(int x)
{
    return char(x + 32);
}

std::string check(const std::string& text, int type)
{
    if (type == 3) {
        const uint16_t crc =
            KermitReceiver::crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return {tochar((crc >> 12) & 0x0f), tochar((crc >> 6) & 0x3f), tochar(crc & 0x3f)};
    }
    unsigned sum = 0;
    for (char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    return {tochar((sum + ((sum & 0xc0) >> 6)) & 0x3f)};
}

// One packet as a sender writes it; long when the data does not fit a short one.
Bytes packet(int seq, char type, const std::string& data, int checkType)
{
    const int checkLen = checkType == 3 ? 3 : 1;
    std::string body;
    if (data.size() + 2 + size_t(checkLen) <= 94) {
        body = {tochar(int(data.size()) + 2 + checkLen), tochar(seq), type};
    } else {
        const int total = int(data.size()) + checkLen;
        body = {tochar(0), tochar(seq), type, tochar(total / 95), tochar(total % 95)};
        body += check(body, 1);
    }
    body += data;
    body += check(body, checkType);
    body.insert(body.begin(), '\x01');
    body.push_back('\r');
    return Bytes(body.begin(), body.end());
}

struct Answer
{
    int seq = -1;
    char type = 0;
    std::string data;
};

Answer parse(const Bytes& out)
{
    Answer answer;
    if (out.size() >= 5 && out[0] == 1) {
        answer.seq = out[2] - 32;
        answer.type = char(out[3]);
        const int len = out[1] - 32;
        answer.data.assign(out.begin() + 4, out.begin() + 4 + std::max(0, len - 2 - 1));
    }
    return answer;
}

Answer send(KermitReceiver& receiver, const Bytes& bytes)
{
    return parse(receiver.feed(bytes.data(), bytes.size()));
}

// Every packet of an answer.
std::vector<Answer> parseAll(const Bytes& out)
{
    std::vector<Answer> answers;
    for (size_t start = 0; start < out.size();) {
        size_t end = start + 1;
        while (end < out.size() && out[end] != 1) {
            ++end;
        }
        answers.push_back(parse(Bytes(out.begin() + long(start), out.begin() + long(end))));
        start = end;
    }
    return answers;
}

// Send-Init asking for block check 3, 8th-bit prefix '&', repeat prefix '~' and, when window is
// more than 1, sliding windows.
std::string sendInit(int window = 1)
{
    const int capabilities = 2 | 8 | (window > 1 ? 4 : 0);
    return {tochar(94),           tochar(5),      tochar(0),  '@',      tochar(13), '#', '&', '3', '~',
            tochar(capabilities), tochar(window), tochar(20), tochar(0)};
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

class TestKermitReceiver : public QObject
{
    Q_OBJECT

private slots:
    void negotiatesAndReceives();
    void damagedAndRepeatedPackets();
    void windowWithLineFaults_data();
    void windowWithLineFaults();
    void threeCtrlCAbort();
};

void TestKermitReceiver::negotiatesAndReceives()
{
    KermitReceiver receiver("");
    const Answer init = send(receiver, packet(0, 'S', sendInit(), 1));
    QCOMPARE(init.type, 'Y');
    QCOMPARE(init.seq, 0);
    QCOMPARE(init.data.substr(5, 4), std::string("#Y3~"));

    QCOMPARE(send(receiver, packet(1, 'F', "/home/user/fw.orvs", 3)).type, 'Y');
    QCOMPARE(send(receiver, packet(2, 'A', std::string("1") + tochar(2) + "23", 3)).type, 'Y');
    // Unprefixed control characters, prefixed CR and LF, the prefixes themselves, an 8th-bit
    // control character and a repeat count.
    const std::string data =
        std::string("\x02\x1b") + "#M#J" + "###&#~" + "&#A" + "&a" + "~" + tochar(5) + "x";
    QCOMPARE(send(receiver, packet(3, 'D', data, 3)).type, 'Y');
    // A long packet.
    const std::string longData(3000, 'q');
    QCOMPARE(send(receiver, packet(4, 'D', longData, 3)).type, 'Y');
    QCOMPARE(send(receiver, packet(5, 'Z', "", 3)).type, 'Y');
    QCOMPARE(send(receiver, packet(6, 'B', "", 3)).type, 'Y');
    QVERIFY(receiver.done());

    QCOMPARE(receiver.files().size(), size_t(1));
    const devsim::ReceivedFile& file = receiver.files().front();
    QCOMPARE(file.headerName, std::string("/home/user/fw.orvs"));
    QCOMPARE(file.declaredSize, int64_t(23));
    QVERIFY(file.complete);
    const std::string expected = std::string("\x02\x1b\r\n#&~\x81\xe1") + "xxxxx" + longData;
    QCOMPARE(text(file.content), expected);
}

void TestKermitReceiver::damagedAndRepeatedPackets()
{
    KermitReceiver receiver("");
    send(receiver, packet(0, 'S', sendInit(), 1));
    send(receiver, packet(1, 'F', "a.bin", 3));
    Bytes damaged = packet(2, 'D', "hello", 3);
    damaged[6] ^= 1;
    const Answer nak = send(receiver, damaged);
    QCOMPARE(nak.type, 'N');
    QCOMPARE(nak.seq, 2);
    QCOMPARE(send(receiver, packet(2, 'D', "hello", 3)).type, 'Y');
    // The sender missed the acknowledgement and sends the packet again: acknowledged, not kept twice.
    const Answer again = send(receiver, packet(2, 'D', "hello", 3));
    QCOMPARE(again.type, 'Y');
    QCOMPARE(again.seq, 2);
    // Nothing for a while: the receiver asks for the packet it awaits.
    QCOMPARE(parse(receiver.timeout()).seq, 3);
    send(receiver, packet(3, 'Z', "", 3));
    send(receiver, packet(4, 'B', "", 3));
    QVERIFY(receiver.done());
    QCOMPARE(text(receiver.files().front().content), std::string("hello"));
}

void TestKermitReceiver::windowWithLineFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("asksAgainFor");

    QTest::newRow("in order") << -1 << 0 << -1;
    // Data packets 2 to 7 go out in one window; the second is sequence number 3.
    QTest::newRow("dropped data packet") << int(FaultKind::DropKermitData) << 2 << 3;
    QTest::newRow("damaged data packet") << int(FaultKind::DamageKermitData) << 2 << 3;
    // Acknowledgements of the Send-Init, the file header, then of data packets 2, 3 ...
    QTest::newRow("dropped acknowledgement") << int(FaultKind::DropKermitAck) << 4 << -1;
}

// The sender keeps six data packets in flight, then sends again what is not acknowledged (on a
// NAK or, for a lost acknowledgement, when its timer runs out).
void TestKermitReceiver::windowWithLineFaults()
{
    QFETCH(int, kind);
    QFETCH(int, nth);
    QFETCH(int, asksAgainFor);

    std::vector<devsim::Fault> faults;
    if (kind >= 0) {
        devsim::Fault fault;
        fault.kind = FaultKind(kind);
        fault.packets = nth;
        faults.push_back(fault);
    }
    KermitReceiver receiver("", faults);
    const Answer init = send(receiver, packet(0, 'S', sendInit(31), 1));
    QCOMPARE(init.type, 'Y');
    QVERIFY(((init.data[9] - 32) & 4) != 0);
    QCOMPARE(init.data[10] - 32, 31);
    QCOMPARE(send(receiver, packet(1, 'F', "a.bin", 3)).type, 'Y');

    std::map<int, std::string> outstanding;
    std::string expected;
    Bytes window;
    for (int seq = 2; seq <= 7; ++seq) {
        outstanding[seq] = "part " + std::to_string(seq) + ";";
        expected += outstanding[seq];
        const Bytes one = packet(seq, 'D', outstanding[seq], 3);
        window.insert(window.end(), one.begin(), one.end());
    }
    std::vector<int> askedAgain;
    for (int round = 0; round < 3 && !outstanding.empty(); ++round) {
        for (const Answer& answer : parseAll(receiver.feed(window.data(), window.size()))) {
            if (answer.type == 'Y') {
                outstanding.erase(answer.seq);
            } else if (answer.type == 'N') {
                askedAgain.push_back(answer.seq);
            }
        }
        window.clear();
        for (const auto& [seq, data] : outstanding) {
            const Bytes one = packet(seq, 'D', data, 3);
            window.insert(window.end(), one.begin(), one.end());
        }
    }
    QVERIFY(outstanding.empty());
    QCOMPARE(askedAgain, asksAgainFor < 0 ? std::vector<int>{} : std::vector<int>{asksAgainFor});
    QCOMPARE(send(receiver, packet(8, 'Z', "", 3)).type, 'Y');
    QCOMPARE(send(receiver, packet(9, 'B', "", 3)).type, 'Y');
    QVERIFY(receiver.done());
    QCOMPARE(text(receiver.files().front().content), expected);
}

void TestKermitReceiver::threeCtrlCAbort()
{
    KermitReceiver receiver("");
    send(receiver, packet(0, 'S', sendInit(), 1));
    send(receiver, packet(1, 'F', "a.bin", 3));
    send(receiver, packet(2, 'D', "part", 3));
    const Bytes abort{3, 3, 3};
    receiver.feed(abort.data(), abort.size());
    QVERIFY(receiver.failed());
    QCOMPARE(receiver.files().size(), size_t(1));
    QVERIFY(!receiver.files().front().complete);
    QCOMPARE(text(receiver.files().front().content), std::string("part"));
}

QTEST_GUILESS_MAIN(TestKermitReceiver)
#include "tst_kermit_receiver.moc"
