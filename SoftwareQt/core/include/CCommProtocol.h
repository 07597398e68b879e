// The framed packet protocol spoken with a device: packet types and their payload limits, the
// command-to-answer pairs, the frame writer, the frame reader with its time-outs and the decoder
// that turns an answer into a text value and a result code.
//
// Frame: four ASCII type characters, a big-endian u32 payload length (only when the type carries
// a payload), the payload, and a big-endian CRC-32 over type, length field (four zero bytes when
// absent) and payload.
#pragma once

#include "CLinkResync.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

class CSerialIF;
class CProgressIF;

// Result of every device request; shared with the command engine.
enum eResult_t
{
    eResultOK = 0,
    eResultTimeout = 1,
    eResultPayloadTooShort = 2,
    eResultPayloadTooLong = 3,
    eResultInvalidChecksum = 4,
    eResultUnsupportedCmd = 5,
    eResultDaemonizerKilled = 6,
    eResultGetSetCmdNoSuchParamID = 7,
    eResultGetSetCmdWrongType = 8,
    eResultGetSetCmdInvalidTypeRecvd = 9,
    eResultUnknownResponse = 10,
    eResultDisconnected = 11,
    eResultUnknownError = 12,
};

// Expected parameter ID that accepts a PIDC answer whatever ID it echoes.
constexpr uint32_t kAnyParamID = 0x7f7f7f7f;

// Numeric value of a packet type: the four characters in reading order are the bytes of the u32
// from least to most significant, which is how they lie in memory on a little-endian host.
constexpr uint32_t makePktType(const char (&chars)[5])
{
    return uint32_t(uint8_t(chars[0])) | uint32_t(uint8_t(chars[1])) << 8 |
           uint32_t(uint8_t(chars[2])) << 16 | uint32_t(uint8_t(chars[3])) << 24;
}

inline QString enumToString(eResult_t value)
{
    static const char* const names[] = {
        "eResultOK",
        "eResultTimeout",
        "eResultPayloadTooShort",
        "eResultPayloadTooLong",
        "eResultInvalidChecksum",
        "eResultUnsupportedCmd",
        "eResultDaemonizerKilled",
        "eResultGetSetCmdNoSuchParamID",
        "eResultGetSetCmdWrongType",
        "eResultGetSetCmdInvalidTypeRecvd",
        "eResultUnknownResponse",
        "eResultDisconnected",
        "eResultUnknownError",
    };
    const int index = static_cast<int>(value);
    if (index >= 0 && index < int(std::size(names)))
        return QString::fromLatin1(names[index]);
    return QStringLiteral("Missing enum in switch for value + %1 in %2, line:%3, function: %4")
        .arg(index)
        .arg(QString::fromUtf8(__FILE__))
        .arg(__LINE__)
        .arg(QStringLiteral("enumToString"));
}

class CCommProtocol : public QObject
{
    Q_OBJECT

public:
    enum ePktType_t : uint32_t
    {
        ePktNVLD = makePktType("NVLD"), // placeholder of an empty record; never sent, not in the table
        ePktNACK = makePktType("NACK"),
        ePktHWDY = makePktType("HWDY"),
        ePktHIYA = makePktType("HIYA"),
        ePktYUHU = makePktType("YUHU"),
        ePkt2U2 = makePktType("2U2!"),
        ePktPG32 = makePktType("PG32"),
        ePktP32C = makePktType("P32C"),
        ePktPS32 = makePktType("PS32"),
        ePktPGST = makePktType("PGST"),
        ePktPSTC = makePktType("PSTC"),
        ePktPSST = makePktType("PSST"),
        ePktPGID = makePktType("PGID"),
        ePktPIDC = makePktType("PIDC"),
        ePktPSID = makePktType("PSID"),
        ePktPGNM = makePktType("PGNM"),
        ePktPSNM = makePktType("PSNM"),
        ePktEDTM = makePktType("EDTM"),
        ePktDTMI = makePktType("DTMI"),
        ePktHURU = makePktType("HURU"),
        ePktIAMA = makePktType("IAMA"),
    };

    // Reader codes of readPkt.
    enum eReadResult_t
    {
        ePktReadOK = 0,
        eNakTimedOut = 1,
        eNakPayloadTooLong = 2,
        eNakPayloadTooShort = 3,
        eNakInvalidCrc = 4,
        eNakDisconnected = 7,
    };

    // One packet. Keep it on the stack as {ePktNVLD, 0, nullptr, 0}. buildPkt leaves length in
    // wire form (big-endian); after a successful readPkt it holds the length as a number.
    struct pkt
    {
        ePktType_t type;
        uint32_t length;
        uint8_t* payload; // new[]-allocated, owned by the record
        uint32_t crc32;   // wire form (big-endian)
    };

    class pktDesc_t
    {
    public:
        pktDesc_t(uint32_t binary, uint32_t min, uint32_t max)
            : binaryPayloadLen(binary)
            , minPayloadLen(min)
            , maxPayloadLen(max)
        {}
        virtual ~pktDesc_t() = default;

        uint32_t binaryPayloadLen; // fixed binary part at the start of the payload
        uint32_t minPayloadLen;
        uint32_t maxPayloadLen;
    };

    using PktDescMap = std::map<ePktType_t, std::unique_ptr<pktDesc_t>>;
    using CmdResponseMap = std::map<ePktType_t, ePktType_t>;

    CCommProtocol(CSerialIF& serialIF, CProgressIF& progressIF, QObject* parent);

    virtual uint32_t negotiateProtocolVersion(uint32_t peerVersion);
    virtual uint32_t getProtocolVersion() const;

    virtual void buildPkt(pkt& packet, ePktType_t type) const;
    virtual void buildPkt(pkt& packet, ePktType_t type, uint32_t value) const;
    virtual void buildPkt(pkt& packet, ePktType_t type, uint32_t wordCount, const uint32_t* words) const;
    virtual void buildPkt(pkt& packet, ePktType_t type, uint32_t byteCount, const uint8_t* bytes) const;
    virtual void buildPkt(pkt& packet, ePktType_t type, uint32_t byteCount, const uint8_t* bytes,
                          uint32_t value) const;
    virtual void buildPkt(pkt& packet, ePktType_t type, uint32_t value, uint32_t byteCount,
                          const uint8_t* bytes) const;
    virtual void buildPkt(pkt& packet, ePktType_t type, uint32_t wordCount, const uint32_t* words,
                          uint32_t byteCount, const uint8_t* bytes) const;
    virtual void disposePkt(pkt& packet) const;
    virtual void appendCrc32(pkt& packet, size_t payloadLen) const;

    // False when the line took nothing within the transport's write time-out; other failures of
    // the write are left to the read that follows (a vanished device reads as disconnected).
    bool writePkt(pkt& packet) const;
    int readPkt(pkt& packet) const;
    eResult_t recvPkt(ePktType_t sentType, QByteArray& value, uint32_t expectedParamID) const;
    // One request and its answer: the link brought back into step first when a time-out or a
    // damaged answer put it out of step (resynchronise), then the frame written (and disposed of),
    // the answer read and decoded. A failed resync is the request's result; the request is then not
    // sent.
    eResult_t exchange(pkt& packet, QByteArray& value, uint32_t expectedParamID) const;

    // Brings the link back into step (see CLinkResync): heartbeats, every frame up to the first answer
    // dropped, all within kResyncMs of the start plus at most one port read; or, after failed
    // heartbeat resyncs and for a device that ignores heartbeats, a trial request read until its own
    // answer. eResultOK when in step (at once when it was); eResultTimeout when no answer came in
    // time or the line took nothing (the device counts as not answering, as after a time-out);
    // eResultDisconnected when the device vanished.
    // While a stop is requested it does nothing. trials as CLinkResync::resynchronise's.
    eResult_t resynchronise(int trials = 1) const;
    bool inStep() const { return _linkResync.inStep(); }
    // The phase shift of the next request's resync (see CLinkResync), and what the last one met.
    void shiftNextResync(bool armed) const { _linkResync.shiftNextResync(armed); }
    CLinkResync::Shift lastResyncShift() const { return _linkResync.lastShift(); }
    // Heartbeat answers received on this link so far, by resyncs and by requests' readers.
    uint64_t heartbeatAnswersSeen() const { return _linkResync.heartbeatAnswers(); }
    // Answers to the link's own requests (heartbeats and trials) received on this link so far.
    uint64_t linkAnswersSeen() const { return _linkResync.linkAnswers(); }
    // Whole frames a caller's request read as its answer (a value, a refusal, a late or foreign
    // answer), never the link's own: they tell a device that serves requests.
    uint64_t requestAnswersSeen() const { return _requestAnswers; }
    // Caller's requests sent (in step, after any resync) whose answer did not come in time: what
    // tells a lost request from a resync that found the device silent and sent nothing.
    uint64_t requestsLostSeen() const { return _requestsLost; }
    // The parameter ID the next trial request asks for (see CLinkResync).
    uint32_t nextTrialID() const { return _linkResync.nextTrialID(); }
    // A port was just opened, perhaps on another device: the resync state of the last one is
    // forgotten, and so is the rest of a frame the last one did not take.
    void startLink()
    {
        _linkResync.startLink();
        _unsentRest.clear();
    }

    // Longest a resync takes, not counting the port read under way when it ends.
    static constexpr qint64 kResyncMs = 3750;

    // A stop request ends every read at once as a time-out (requests are still written), so a
    // worker waiting in one ends promptly; any thread may set it.
    void setStopRequested(bool stop) { _stopRequested = stop; }
    bool stopRequested() const { return _stopRequested; }

    // Armed, the requests end at the first that times out: after it every request fails at once
    // as timed out, sending nothing, until reopen(). Disarming keeps a closed link closed.
    void setEndAtFirstTimeout(bool armed) { _endAtFirstTimeout = armed; }
    bool closedByTimeout() const { return _closedByTimeout; }
    void reopen() const { _closedByTimeout = false; }

    // Hands the link over to Kermit and sends the file at path.
    bool kermitXfer(const QByteArray& path) const;
    // The framed request that hands the link to Kermit, sent again while the device still answers
    // framed requests after a lost answer; false when the transfer cannot start.
    bool handOverToKermit() const;

    // Wall-clock milliseconds since the epoch.
    qint64 getCurrentTimeMs() const;

    int readBytes(uint8_t* buffer, int count) const;
    bool writeBytes(const uint8_t* buffer, int count) const;

    static uint32_t binaryPayloadLen(ePktType_t type);
    static uint32_t minPayloadLen(ePktType_t type);
    static uint32_t maxPayloadLen(ePktType_t type);
    static uint32_t maxVariablePayloadLen(ePktType_t type);
    static bool isValidPktType(ePktType_t type);

    static PktDescMap createPktDescriptorMap();
    static CmdResponseMap createCmdResponseMap();
    static bool validatePktDescriptors();
    static bool validatePktDescriptors(const PktDescMap& descriptors);

    static uint32_t _myMaxProtocolVersion;
    static const PktDescMap pktDesc;
    static const CmdResponseMap cmdResponsePairs;

signals:
    void CommandProtocol(QString message, QString messageText);

protected:
    // Milliseconds on a monotonic clock; the read phases are timed with it.
    virtual qint64 monotonicMs() const;

private:
    void assemble(pkt& packet, ePktType_t type, const uint32_t* words, uint32_t wordCount,
                  const uint8_t* bytes, uint32_t byteCount, const uint32_t* trailingWord) const;
    int readFrame(pkt& packet, qint64 deadline) const;
    bool readPhase(uint8_t* buffer, uint32_t wanted, qint64 limitMs, qint64 deadline, uint32_t& received,
                   qint64& elapsedMs) const;
    unsigned int streamIn(uint8_t* buffer, unsigned int count) const;
    std::vector<uint8_t> frameBytes(const pkt& packet) const;
    // Writes a whole frame, after the rest of a frame cut short before it; false when the line did
    // not take it in time. What a write cut short did not send goes out ahead of the next frame.
    bool writeFrame(const std::vector<uint8_t>& frame) const;
    CLinkResync::Link::Write writeFrameReporting(const std::vector<uint8_t>& frame) const;
    bool sendUnsentRest() const;
    CLinkResync::Link::Write sendHeartbeat() const;
    bool sendTrial(uint32_t trialID) const;
    static bool isTrialAnswer(const pkt& answer);
    bool skipLinkAnswer(const pkt& answer) const;
    // The link as the resync sees it.
    class ResyncLink;
    void timedOut() const;
    void noteTimeout() const;
    static const pktDesc_t* descriptor(ePktType_t type);
    eResult_t decodeAnswer(const pkt& answer, ePktType_t expected, QByteArray& value,
                           uint32_t expectedParamID) const;
    eResult_t decodeParamAnswer(const pkt& answer, QByteArray& value, uint32_t expectedParamID) const;
    eResult_t decodeIdAnswer(const pkt& answer, QByteArray& value, uint32_t expectedParamID) const;
    static eResult_t refusal(const pkt& answer);
    static bool echoMatches(const pkt& answer, uint32_t expectedParamID);
    static eResult_t statusResult(const pkt& answer);

    uint32_t _protocolVersion;
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _endAtFirstTimeout{false};
    mutable std::atomic<bool> _closedByTimeout{false};
    mutable CLinkResync _linkResync;
    // Every byte the transport delivered, so that a resync can tell a silent line.
    mutable uint64_t _bytesReceived = 0;
    // The part of a frame a write cut short did not send.
    mutable std::vector<uint8_t> _unsentRest;
    // Read by other threads, which watch whether the device answers.
    mutable std::atomic<uint64_t> _requestAnswers{0};
    mutable std::atomic<uint64_t> _requestsLost{0};
    CSerialIF& _serialIF;
    CProgressIF& _progressIF;
    QObject* _parent;
};
