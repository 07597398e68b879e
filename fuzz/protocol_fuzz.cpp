// Feeds arbitrary bytes to the packet reader and decoder as a device's answers, and to the resync
// after a time-out.
//
// Input: byte 0 picks the command the answer belongs to, byte 1 the delivery (bits 0-2: bytes per
// read, 0 for any; bit 3: by-name request, any echoed ID; bit 4: the device vanishes after the
// bytes; bits 5-7: the simulated cost of a delivering read, in steps of 30 ms), the rest is what the
// device sends. Every request must end in a known result code and leave the value alone unless it
// succeeded. Then the same bytes follow a late answer to a by-number read that timed out: every
// resync must end within its bound plus one port read, and no by-name read may return the late
// answer as its own.
//
// Last, the same bytes script a device that answers in order (InOrderScript below): it answers,
// refuses (any tag, on time or late), loses or delays each request, stays silent, sends noise,
// answers, ignores or refuses heartbeats, and plants answers echoing the IDs of earlier trial
// requests (the link's trial IDs are predictable). By-name reads go to it until the script ends. A
// read that returns another request's answer or refusal, a read whose own refusal was read whole
// but not returned, or a trial that puts the link in step before its own answer was read, aborts.
#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "CSerialIF.h"
#include "ScriptedProtocol.h"
#include "ScriptedSerialIF.h"

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

using P = CCommProtocol;

const P::ePktType_t kCommands[] = {
    P::ePktHWDY, P::ePktYUHU, P::ePktPG32, P::ePktPS32, P::ePktPGST, P::ePktPSST, P::ePktPGID,
    P::ePktPSID, P::ePktPGNM, P::ePktPSNM, P::ePktEDTM, P::ePktHURU, P::ePktNACK,
};

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

const QByteArray kLateValue("late answer 5c81e0d2");

QByteArray bigEndian(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The answer to PGID 0x108 with kLateValue, as the device would send it.
QByteArray lateAnswer()
{
    const QByteArray payload = bigEndian(0x108) + bigEndian(0) + bigEndian(1) + kLateValue;
    const QByteArray covered = QByteArray("PIDC") + bigEndian(uint32_t(payload.size())) + payload;
    const uint32_t crc =
        uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size())));
    return covered + bigEndian(crc);
}

eResult_t request(P& protocol, P::ePktType_t type, QByteArray& value, uint32_t paramId)
{
    P::pkt record{P::ePktNVLD, 0, nullptr, 0};
    if (paramId == kAnyParamID) {
        const QByteArray name("eParamID_PCB_Revision", 22);
        protocol.buildPkt(record, type, uint32_t(name.size()),
                          reinterpret_cast<const uint8_t*>(name.constData()));
    } else {
        protocol.buildPkt(record, type, paramId);
    }
    return protocol.exchange(record, value, paramId);
}

void checkResult(eResult_t result, const QByteArray& value, const QByteArray& untouched)
{
    if (result < eResultOK || result > eResultUnknownError)
        abort();
    if (result != eResultOK && value != untouched)
        abort();
}

void fuzzResync(const uint8_t* data, size_t size)
{
    const uint8_t delivery = data[1];
    const qint64 readCostMs = qint64(delivery >> 5) * 30;
    ScriptedSerialIF serial;
    ScriptedProtocol protocol(serial);
    const QByteArray untouched("untouched");
    QByteArray value = untouched;
    if (request(protocol, P::ePktPGID, value, 0x108) != eResultTimeout)
        abort();

    serial.setMaxChunk(delivery & 0x07);
    serial.setReadCostMs(readCostMs);
    serial.queue(lateAnswer() + QByteArray(reinterpret_cast<const char*>(data + 2), int(size - 2)));
    if ((delivery & 0x10) != 0)
        serial.queueVanish();
    const qint64 bound = P::kResyncMs + std::max(readCostMs, ScriptedSerialIF::kReadTimeoutMs);
    for (int attempt = 0; attempt < 8 && !serial.scriptDone(); ++attempt) {
        const qint64 start = serial.nowMs();
        const eResult_t synced = protocol.resynchronise();
        if (serial.nowMs() - start > bound)
            abort();
        if (synced != eResultOK)
            continue;
        value = untouched;
        const eResult_t result = request(protocol, P::ePktPGNM, value, kAnyParamID);
        checkResult(result, value, untouched);
        if (result == eResultOK && value.contains(kLateValue))
            abort();
    }
}

// A device on a simulated clock that answers in order, played from the fuzz input. Each port read
// runs script steps until one gives bytes or silence. Noise never holds "PIDC", "2U2!" or "NACK":
// every such frame read is a request's own answer or a planted copy of an earlier trial's.
class InOrderScript : public CSerialIF
{
public:
    static constexpr qint64 kReadTimeoutMs = 700;

    InOrderScript(const uint8_t* data, size_t size)
        : mScript(data, data + size)
    {}

    qint64 nowMs() const { return mNowMs; }
    bool scriptDone() const { return mAt >= mScript.size() && mOut.isEmpty(); }
    // A request went out after a trial whose own answer had not been read in full.
    bool requestBeforeTrialAnswer() const { return mRequestBeforeTrialAnswer; }

    QStringList QuerySerialPorts() override { return {QStringLiteral("fuzz")}; }
    bool OpenSerialPort(int index) override { return index == 0; }
    void CloseSerialPort() override {}
    bool IsOpen() override { return true; }
    int GetSerialPortCount() const override { return 1; }
    int GetBytesAvailable() const override { return 0; }
    void FlushOutput() override {}
    void FlushInput() override
    {
        mOut.clear();
        mTrialAnswerEnd = 0;
        mRefusalEnd = 0;
    }

    bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) override
    {
        mIn.append(reinterpret_cast<const char*>(buffer), int(length));
        if (written != nullptr)
            *written = length;
        while (mIn.size() >= 8) {
            const QByteArray type = mIn.left(4);
            const bool hasLength = type != "YUHU" && type != "HURU";
            const qsizetype payloadLen = hasLength ? qFromBigEndian<uint32_t>(mIn.constData() + 4) : 0;
            const qsizetype frameLen = hasLength ? payloadLen + 12 : 8;
            if (mIn.size() < frameLen)
                break;
            received(type, mIn.mid(8, payloadLen));
            mIn.remove(0, frameLen);
        }
        return true;
    }

    unsigned int StreamIn(unsigned char* buffer, unsigned int length) override
    {
        while (mOut.isEmpty()) {
            if (mAt >= mScript.size() || mVanished)
                return silence();
            const uint8_t step = mScript[mAt++];
            const int arg = step >> 3;
            switch (step & 0x07) {
            case 0:
                mSilences += arg % 4 + 1;
                break;
            case 1:
                answerOldest();
                break;
            case 2:
                if (!mOwed.isEmpty())
                    mOwed.removeFirst();
                break;
            case 3: {
                QByteArray noise;
                for (int i = 0; i <= arg && mAt < mScript.size(); ++i)
                    noise += char(mScript[mAt++]);
                sendNoise(noise);
                break;
            }
            case 4:
                // A planted copy of an earlier trial's answer: never the answer of the trial under way.
                if (mTrials > 1)
                    send(idFrame(CLinkResync::kTrialIDFirst + uint32_t(arg) % (mTrials - 1), 1, {}), false);
                break;
            case 5:
                mHeartbeats = arg % 3;
                mRefusalTag = kRefusalTags[(arg / 3) % std::size(kRefusalTags)];
                break;
            case 6:
                while (!mOwed.isEmpty())
                    answerOldest();
                break;
            case 7:
                if (arg == 31)
                    mVanished = true;
                else if (arg >= 16)
                    refuseOldestRequest(kRefusalTags[arg % std::size(kRefusalTags)]);
                else
                    mSilences += 1;
                break;
            }
            if (mSilences > 0 && mOut.isEmpty()) {
                --mSilences;
                return silence();
            }
        }
        const unsigned int count = std::min(length, unsigned(mOut.size()));
        std::memcpy(buffer, mOut.constData(), count);
        mOut.remove(0, int(count));
        if (mTrialAnswerEnd > 0) {
            mTrialAnswerEnd -= qsizetype(count);
            mTrialAnswerRead = mTrialAnswerEnd <= 0;
        }
        if (mRefusalEnd > 0) {
            mRefusalEnd -= qsizetype(count);
            if (mRefusalEnd <= 0)
                mRefusalRead = mRefusalSent;
        }
        return count;
    }

    // The request's own answer text for by-name read number k.
    static QByteArray nameOf(int k) { return "n" + QByteArray::number(k); }
    // The device refused the request about name with UNSUPCMD.
    bool refusedUnsupported(const QByteArray& name) const { return mUnsupported.contains(name); }
    // The UNSUPCMD refusal of the last request written was read whole, with no noise since the
    // request went out that could have swallowed it into another frame.
    bool ownRefusalReadWhole(const QByteArray& name) const
    {
        return mRefusalRead == name && !name.isEmpty() && !mNoiseSinceRequest;
    }

private:
    static constexpr const char* kRefusalTags[] = {"UNSUPCMD", "INVLDCMD", "TIMEDOUT", "NOTATAG!"};

    struct Owed
    {
        QByteArray answer;
        bool lastTrial;           // the answer to the last trial written
        QByteArray request = {};  // the by-name read's name, or "PGID" for the by-number one
        bool unsupported = false; // answered with an UNSUPCMD refusal
    };

    unsigned int silence()
    {
        mNowMs += kReadTimeoutMs;
        if (mVanished)
            errno = ENXIO;
        return 0;
    }

    static QByteArray idFrame(uint32_t id, uint32_t status, const QByteArray& text)
    {
        const QByteArray payload = bigEndian(id) + bigEndian(status) + bigEndian(1) + text;
        const QByteArray covered = QByteArray("PIDC") + bigEndian(uint32_t(payload.size())) + payload;
        const uint32_t crc =
            uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size())));
        return covered + bigEndian(crc);
    }

    static QByteArray emptyFrame(const char* type, const QByteArray& payload = {})
    {
        const QByteArray length = bigEndian(uint32_t(payload.size()));
        const QByteArray covered = QByteArray(type) + length + payload;
        const uint32_t crc =
            uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size())));
        return QByteArray(type) + (payload.isEmpty() ? QByteArray() : length) + payload + bigEndian(crc);
    }

    void received(const QByteArray& type, const QByteArray& payload)
    {
        const uint32_t id = payload.size() >= 4 ? qFromBigEndian<uint32_t>(payload.constData()) : 0;
        if (type == "YUHU") {
            if (mHeartbeats == 0)
                mOwed.append({emptyFrame("2U2!"), false});
            else if (mHeartbeats == 2)
                mOwed.append({emptyFrame("NACK", QByteArray(mRefusalTag, 8)), false});
            return;
        }
        if (type == "PGID" && CLinkResync::isTrialID(id)) {
            for (Owed& owed : mOwed)
                owed.lastTrial = false;
            mLastTrial = true;
            mTrialAnswerRead = false;
            mTrialAnswerEnd = 0;
            ++mTrials;
            mOwed.append({idFrame(id, 1, {}), true});
            return;
        }
        if (mLastTrial && !mTrialAnswerRead)
            mRequestBeforeTrialAnswer = true;
        mLastTrial = false;
        mNoiseSinceRequest = false;
        mRefusalRead.clear();
        if (type == "PGID") {
            mOwed.append({idFrame(id, 0, kLateValue), false, "PGID"});
        } else if (type == "PGNM") {
            const QByteArray name = payload.left(payload.indexOf('\0'));
            mOwed.append({idFrame(0, 0, name), false, name});
        }
    }

    // The oldest request still owed its answer is refused instead.
    void refuseOldestRequest(const char* tag)
    {
        for (Owed& owed : mOwed) {
            if (owed.request.isEmpty() || owed.unsupported)
                continue;
            owed.answer = emptyFrame("NACK", QByteArray(tag, 8));
            owed.unsupported = qstrcmp(tag, "UNSUPCMD") == 0;
            if (owed.unsupported)
                mUnsupported.append(owed.request);
            return;
        }
    }

    void answerOldest()
    {
        if (mOwed.isEmpty())
            return;
        const Owed owed = mOwed.takeFirst();
        send(owed.answer, owed.lastTrial);
        if (owed.unsupported) {
            mRefusalEnd = mOut.size();
            mRefusalSent = owed.request;
        }
    }

    // Answers come only as answers: noise, with what went before it, holds no type of an answer
    // that could prove anything (a heartbeat answer, a refusal, a PIDC). Such a type spanning the
    // junction ends in the noise, whose last character of it is changed.
    void sendNoise(const QByteArray& noise)
    {
        QByteArray joined = mTail + noise;
        for (const char* type : {"PIDC", "2U2!", "NACK"}) {
            for (qsizetype at = joined.indexOf(type); at >= 0; at = joined.indexOf(type, at + 1))
                joined[at + 3] = '~';
        }
        send(joined.mid(mTail.size()), false);
        mNoiseSinceRequest = true;
    }

    void send(const QByteArray& bytes, bool lastTrialAnswer)
    {
        mTail = (mTail + bytes).right(3);
        mOut += bytes;
        if (lastTrialAnswer)
            mTrialAnswerEnd = mOut.size();
    }

    std::vector<uint8_t> mScript;
    size_t mAt = 0;
    qint64 mNowMs = 0;
    int mSilences = 0;
    int mHeartbeats = 0; // 0 answered, 1 ignored, 2 refused
    const char* mRefusalTag = kRefusalTags[0];
    bool mVanished = false;
    uint32_t mTrials = 0;
    bool mLastTrial = false;
    bool mTrialAnswerRead = false;
    bool mRequestBeforeTrialAnswer = false;
    QByteArray mIn;
    QByteArray mOut;
    // The last bytes sent.
    QByteArray mTail;
    // Where in mOut the last trial's answer ends; 0 when it is not there.
    qsizetype mTrialAnswerEnd = 0;
    // Where in mOut the last UNSUPCMD refusal sent ends, the request it refused, and the request whose
    // refusal was read whole since the last request went out.
    qsizetype mRefusalEnd = 0;
    QByteArray mRefusalSent;
    QByteArray mRefusalRead;
    bool mNoiseSinceRequest = false;
    QList<QByteArray> mUnsupported;
    QList<Owed> mOwed;
};

class InOrderProtocol : public CCommProtocol
{
public:
    InOrderProtocol(InOrderScript& port, CProgressIF& progress)
        : CCommProtocol(port, progress, nullptr)
        , mPort(port)
    {}

protected:
    qint64 monotonicMs() const override { return mPort.nowMs(); }

private:
    InOrderScript& mPort;
};

class NoProgress : public CProgressIF
{
public:
    void SetProgress(float) override {}
    float GetProgress() override { return 0.0f; }
};

void fuzzInOrderDevice(const uint8_t* data, size_t size)
{
    InOrderScript port(data, size);
    NoProgress progress;
    InOrderProtocol protocol(port, progress);
    if (protocol.nextTrialID() != CLinkResync::kTrialIDFirst)
        abort();
    const QByteArray untouched("untouched");
    QByteArray value = untouched;
    checkResult(request(protocol, P::ePktPGID, value, 0x108), value, untouched);
    for (int k = 0; k < 24 && !port.scriptDone(); ++k) {
        const QByteArray name = InOrderScript::nameOf(k);
        P::pkt record{P::ePktNVLD, 0, nullptr, 0};
        const QByteArray text = name + '\0';
        protocol.buildPkt(record, P::ePktPGNM, uint32_t(text.size()),
                          reinterpret_cast<const uint8_t*>(text.constData()));
        const qint64 start = port.nowMs();
        const eResult_t synced = protocol.resynchronise();
        if (port.nowMs() - start > P::kResyncMs + InOrderScript::kReadTimeoutMs)
            abort();
        if (synced != eResultOK) {
            protocol.disposePkt(record);
            continue;
        }
        value = untouched;
        const eResult_t result = protocol.exchange(record, value, kAnyParamID);
        checkResult(result, value, untouched);
        // A by-name read answered with status 1 took a trial's answer.
        if (result == eResultGetSetCmdNoSuchParamID)
            abort();
        if (result == eResultOK && value != name)
            abort();
        // Another request's refusal, or its own refusal read and not returned.
        if (result == eResultUnsupportedCmd && !port.refusedUnsupported(name))
            abort();
        if (port.ownRefusalReadWhole(name) && result != eResultUnsupportedCmd)
            abort();
        // Only the trial's own answer puts the link in step.
        if (port.requestBeforeTrialAnswer())
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto previousHandler = qInstallMessageHandler(dropMessages);
    Q_UNUSED(previousHandler);
    if (size < 2)
        return 0;

    const P::ePktType_t sent = kCommands[data[0] % std::size(kCommands)];
    const uint8_t delivery = data[1];
    const uint32_t expectedId = (delivery & 0x08) != 0 ? kAnyParamID : 0x108;

    ScriptedSerialIF serial;
    serial.setMaxChunk(delivery & 0x07);
    serial.queue(QByteArray(reinterpret_cast<const char*>(data + 2), int(size - 2)));
    if ((delivery & 0x10) != 0)
        serial.queueVanish();
    ScriptedProtocol protocol(serial);

    const QByteArray untouched("untouched");
    for (int request = 0; request < 8 && !serial.scriptDone(); ++request) {
        QByteArray value = untouched;
        checkResult(protocol.recvPkt(sent, value, expectedId), value, untouched);
    }
    fuzzResync(data, size);
    fuzzInOrderDevice(data, size);
    return 0;
}
