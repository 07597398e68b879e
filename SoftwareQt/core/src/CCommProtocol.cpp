/*
 * Frames, sends and receives the packets of a serial request-and-answer protocol, and turns each
 * answer into text. A frame is four type characters, a big-endian length, the payload and a
 * big-endian zlib CRC-32 over type, length and payload. Types without a payload send no length
 * field and make an 8-byte frame. exchange is the path a caller's request takes: it fails at once
 * if a time-out has closed the link, resynchronises through CLinkResync when out of step, writes
 * the frame, then reads, skips the link's own answers and decodes. Unsent write leftovers, the
 * resync counters and the received-byte count are shared by requests and resync, so one request's
 * time-out shapes the next.
 */
#include "CCommProtocol.h"

#include "CProgressIF.h"
#include "CSerialIF.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sys/time.h>
#include <vector>
#include <zlib.h>

namespace {

// Per-phase limits of readFrame: hunting the type, the length field, the payload and the CRC; they
// add up to 3750 ms.
constexpr qint64 kHeaderHuntMs = 2000;
constexpr qint64 kLengthFieldMs = 250;
constexpr qint64 kPayloadMs = 1250;
constexpr qint64 kCrcMs = 250;
// A resync takes no longer than one request waits for its answer.
static_assert(CCommProtocol::kResyncMs == kHeaderHuntMs + kLengthFieldMs + kPayloadMs + kCrcMs);

// One row per packet type: the bytes of fixed binary fields, and the smallest and largest payload
// length readFrame accepts.
struct PktDescRow
{
    const char* type;
    uint32_t binary;
    uint32_t min;
    uint32_t max;
};

// A row with min 0 has no length field on the wire, so readFrame reads straight on to the CRC.
// PSTC, for example, has 8 binary bytes and up to 16392 in all, leaving 16384 bytes of text.
const PktDescRow kPktDescRows[] = {
    {"NACK", 0, 8, 8},       {"HWDY", 4, 4, 4},     {"HIYA", 4, 4, 4},     {"YUHU", 0, 0, 0},
    {"2U2!", 0, 0, 0},       {"PG32", 4, 4, 4},     {"P32C", 12, 12, 12},  {"PS32", 8, 8, 8},
    {"PGST", 4, 4, 4},       {"PSTC", 8, 8, 16392}, {"PSST", 4, 4, 16388}, {"PGID", 4, 4, 4},
    {"PIDC", 12, 12, 16396}, {"PSID", 4, 4, 16388}, {"PGNM", 0, 1, 16384}, {"PSNM", 0, 1, 16384},
    {"EDTM", 4, 4, 4},       {"DTMI", 4, 4, 4},     {"HURU", 0, 0, 0},     {"IAMA", 0, 1, 16384},
};

// Maps each request to the one answer type recvPkt accepts; several requests share P32C, PSTC or
// PIDC.
const char* const kCmdResponseRows[][2] = {
    {"HWDY", "HIYA"}, {"YUHU", "2U2!"}, {"PG32", "P32C"}, {"PS32", "P32C"},
    {"PGST", "PSTC"}, {"PSST", "PSTC"}, {"PGID", "PIDC"}, {"PSID", "PIDC"},
    {"PGNM", "PIDC"}, {"PSNM", "PIDC"}, {"EDTM", "DTMI"}, {"HURU", "IAMA"},
};

struct RefusalTag
{
    const char* tag;
    eResult_t result;
};

// Each tag is compared over its eight characters with the start of a NACK payload.
const RefusalTag kRefusalTags[] = {
    {"TIMEDOUT", eResultTimeout},         {"PYLLLONG", eResultPayloadTooLong},
    {"PYLLSHRT", eResultPayloadTooShort}, {"INVLDCRC", eResultInvalidChecksum},
    {"UNSUPCMD", eResultUnsupportedCmd},
};

struct ReaderCodeResult
{
    int code;
    eResult_t result;
};

// Translates readFrame's failure codes into the results recvPkt returns.
const ReaderCodeResult kReaderCodeResults[] = {
    {CCommProtocol::eNakTimedOut, eResultTimeout},
    {CCommProtocol::eNakPayloadTooLong, eResultPayloadTooLong},
    {CCommProtocol::eNakPayloadTooShort, eResultPayloadTooShort},
    {CCommProtocol::eNakInvalidCrc, eResultInvalidChecksum},
    {CCommProtocol::eNakDisconnected, eResultDisconnected},
};

// The first character becomes the lowest byte, so a packed type matches the characters in the
// order storeType puts them on the wire.
CCommProtocol::ePktType_t typeOf(const char* chars)
{
    return CCommProtocol::ePktType_t(uint32_t(uint8_t(chars[0])) | uint32_t(uint8_t(chars[1])) << 8 |
                                     uint32_t(uint8_t(chars[2])) << 16 | uint32_t(uint8_t(chars[3])) << 24);
}

CCommProtocol::ePktType_t typeOf(const uint8_t* bytes)
{
    return typeOf(reinterpret_cast<const char*>(bytes));
}

// Low byte first, the order in which the type travels.
void storeType(uint8_t* bytes, CCommProtocol::ePktType_t type)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(uint32_t(type) >> (8 * i));
}

// The four type characters as a C string, for the %4s and %.4s conversions.
struct TypeText
{
    // chars holds the four type bytes plus a terminator; bytes are copied as they are, printable
    // or not.
    explicit TypeText(CCommProtocol::ePktType_t type)
    {
        storeType(reinterpret_cast<uint8_t*>(chars), type);
        chars[4] = '\0';
    }
    char chars[5];
};

// The header is always eight bytes, type then length in wire form. For types without a length
// field those four bytes are zero on both sides, so sender and reader compute the same CRC.
uint32_t frameCrc(const uint8_t* header, const uint8_t* payload, size_t payloadLen)
{
    uLong crc = crc32(0L, header, 8);
    if (payloadLen != 0 && payload != nullptr)
        crc = crc32(crc, payload, uInt(payloadLen));
    return uint32_t(crc);
}

uint32_t wordAt(const CCommProtocol::pkt& packet, uint32_t index)
{
    // Payload words are big-endian; index 2 reads bytes 8 to 11.
    return qFromBigEndian<uint32_t>(packet.payload + 4 * index);
}

QByteArray decimal(uint32_t number)
{
    // Decimal text: 42 becomes "42".
    return QByteArray::number(number);
}

} // namespace

// The highest version this side speaks; negotiateProtocolVersion never goes above it.
uint32_t CCommProtocol::_myMaxProtocolVersion = 2;

// Filled before main and read-only afterwards, so any thread may read them.
const CCommProtocol::PktDescMap CCommProtocol::pktDesc = CCommProtocol::createPktDescriptorMap();
const CCommProtocol::CmdResponseMap CCommProtocol::cmdResponsePairs = CCommProtocol::createCmdResponseMap();

CCommProtocol::CCommProtocol(CSerialIF& serialIF, CProgressIF& progressIF, QObject* parent)
    : QObject(parent)
    , _protocolVersion(_myMaxProtocolVersion)
    , _serialIF(serialIF)
    , _progressIF(progressIF)
    , _parent(parent)
{
    // A function-local static makes the table check run once per process, at the first
    // construction; a bad row is printed on the standard error stream.
    static const bool descriptorsChecked = validatePktDescriptors();
    Q_UNUSED(descriptorsChecked);
}

uint32_t CCommProtocol::negotiateProtocolVersion(uint32_t peerVersion)
{
    // The lower of the two wins: a peer offering 1 gives 1, a peer offering 5 gives 2.
    _protocolVersion = std::min(_myMaxProtocolVersion, peerVersion);
    return getProtocolVersion();
}

uint32_t CCommProtocol::getProtocolVersion() const
{
    return _protocolVersion;
}

// ---- building and writing

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type) const
{
    // A payload-free packet: length 0, no buffer, and a CRC over the type and four zero bytes.
    packet.type = type;
    packet.length = 0;
    packet.payload = nullptr;
    appendCrc32(packet, 0);
}

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type, uint32_t value) const
{
    // The value goes out as a single big-endian word.
    buildPkt(packet, type, 1, &value);
}

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type, uint32_t wordCount, const uint32_t* words) const
{
    assemble(packet, type, words, wordCount, nullptr, 0, nullptr);
}

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type, uint32_t byteCount, const uint8_t* bytes) const
{
    assemble(packet, type, nullptr, 0, bytes, byteCount, nullptr);
}

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type, uint32_t byteCount, const uint8_t* bytes,
                             uint32_t value) const
{
    // The value follows the bytes as a trailing word.
    assemble(packet, type, nullptr, 0, bytes, byteCount, &value);
}

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type, uint32_t value, uint32_t byteCount,
                             const uint8_t* bytes) const
{
    // The value precedes the bytes as a leading word.
    assemble(packet, type, &value, 1, bytes, byteCount, nullptr);
}

void CCommProtocol::buildPkt(pkt& packet, ePktType_t type, uint32_t wordCount, const uint32_t* words,
                             uint32_t byteCount, const uint8_t* bytes) const
{
    assemble(packet, type, words, wordCount, bytes, byteCount, nullptr);
}

// Payload = the leading words (big-endian), the bytes, then the trailing word (big-endian).
void CCommProtocol::assemble(pkt& packet, ePktType_t type, const uint32_t* words, uint32_t wordCount,
                             const uint8_t* bytes, uint32_t byteCount, const uint32_t* trailingWord) const
{
    // A null words pointer drops wordCount, so nothing is read through it.
    if (words == nullptr)
        wordCount = 0;
    // Example: one leading word, 5 bytes and a trailing word give 4 + 5 + 4 = 13 payload bytes.
    const size_t payloadLen = size_t(wordCount) * 4 + byteCount + (trailingWord != nullptr ? 4 : 0);

    packet.type = type;
    // Kept in wire (big-endian) order, as appendCrc32 and frameBytes expect; packets filled by
    // readFrame hold their length in host order instead.
    packet.length = qToBigEndian(uint32_t(payloadLen));
    packet.payload = nullptr;
    if (payloadLen != 0) {
        // Zero-initialised and owned by the packet until disposePkt; every built packet must be
        // disposed, which writePkt does after sending.
        packet.payload = new uint8_t[payloadLen]();
        uint8_t* out = packet.payload;
        for (uint32_t i = 0; i < wordCount; ++i, out += 4)
            qToBigEndian(words[i], out);
        if (bytes != nullptr && byteCount != 0)
            std::memcpy(out, bytes, byteCount);
        out += byteCount;
        if (trailingWord != nullptr)
            qToBigEndian(*trailingWord, out);
    }
    appendCrc32(packet, payloadLen);
}

void CCommProtocol::disposePkt(pkt& packet) const
{
    // Only a nonzero length marks a buffer to free, matching assemble, which allocates only then;
    // the test works for either byte order of the length.
    if (packet.length != 0 && packet.payload != nullptr)
        delete[] packet.payload;
    if (packet.length != 0)
        packet.length = 0;
    packet.payload = nullptr;
}

void CCommProtocol::appendCrc32(pkt& packet, size_t payloadLen) const
{
    uint8_t header[8];
    storeType(header, packet.type);
    // Copied byte for byte, so the header used for the CRC matches what goes on the wire.
    std::memcpy(header + 4, &packet.length, 4); // already in wire form
    packet.crc32 = qToBigEndian(frameCrc(header, packet.payload, payloadLen));
}

std::vector<uint8_t> CCommProtocol::frameBytes(const pkt& packet) const
{
    const uint32_t payloadLen = qFromBigEndian(packet.length);
    // No payload: type plus CRC, 8 bytes. Otherwise 12 more than the payload: a 4-byte payload
    // gives 16 bytes, with the type at 0, length at 4, payload at 8 and CRC at 12.
    const size_t frameSize = payloadLen == 0 ? 8 : size_t(payloadLen) + 12;
    std::vector<uint8_t> frame(frameSize, 0);

    storeType(frame.data(), packet.type);
    size_t crcOffset = 4;
    if (payloadLen != 0) {
        qToBigEndian(payloadLen, frame.data() + 4);
        if (packet.payload != nullptr)
            std::memcpy(frame.data() + 8, packet.payload, payloadLen);
        crcOffset = 8 + size_t(payloadLen);
    }
    // crc32 is held in wire order; converting to host order and back writes it big-endian on any
    // host.
    qToBigEndian(qFromBigEndian(packet.crc32), frame.data() + crcOffset);
    return frame;
}

bool CCommProtocol::writeFrame(const std::vector<uint8_t>& frame) const
{
    // A partly written frame counts as a failure here; only writeFrameReporting tells it apart
    // from nothing sent.
    return writeFrameReporting(frame) == CLinkResync::Link::Write::Whole;
}

CLinkResync::Link::Write CCommProtocol::writeFrameReporting(const std::vector<uint8_t>& frame) const
{
    using Write = CLinkResync::Link::Write;
    // Leftovers of an earlier frame must reach the device first, or it would read this frame as
    // their continuation; while they cannot go, nothing of this frame is sent.
    if (!sendUnsentRest())
        return Write::Nothing;
    unsigned int written = 0;
    errno = 0;
    // Only a time-out counts as not sent; errno is cleared first so an earlier value cannot pass
    // for one.
    if (_serialIF.StreamOut(frame.data(), unsigned(frame.size()), &written) || errno != ETIMEDOUT)
        return Write::Whole;
    // With part of the frame sent, the rest is kept and goes out at the start of the next write:
    // 10 of 16 bytes sent leaves 6 in _unsentRest.
    if (written > 0 && written < frame.size()) {
        qDebug() << "writeFrame" << __LINE__ << "Timed out writing a frame, only" << written << "of"
                 << frame.size() << "bytes sent; the rest goes out ahead of the next frame";
        _unsentRest.assign(frame.begin() + written, frame.end());
        return Write::Part;
    }
    return Write::Nothing;
}

bool CCommProtocol::sendUnsentRest() const
{
    if (_unsentRest.empty())
        return true;
    unsigned int written = 0;
    errno = 0;
    const bool sent =
        _serialIF.StreamOut(_unsentRest.data(), unsigned(_unsentRest.size()), &written) || errno != ETIMEDOUT;
    // On another time-out the bytes that did go are removed, so only the true remainder is sent
    // next time.
    if (sent)
        _unsentRest.clear();
    else
        _unsentRest.erase(_unsentRest.begin(),
                          _unsentRest.begin() + std::min<size_t>(written, _unsentRest.size()));
    return sent;
}

bool CCommProtocol::writePkt(pkt& packet) const
{
    // The frame is built before the packet is disposed, since frameBytes reads its payload.
    const std::vector<uint8_t> frame = frameBytes(packet);
    // A heartbeat's answer still owed (the resync's phase shift) is left for the reader to count.
    if (_linkResync.heartbeatsOwed() == 0)
        _serialIF.FlushInput();
    const bool timedOutWriting = !writeFrame(frame);
    // Disposed on both outcomes, so the caller must not touch the packet afterwards.
    disposePkt(packet);
    if (timedOutWriting) {
        qDebug() << "writePkt" << __LINE__ << "Timed out writing the request";
        // A write time-out puts the link out of step, as a read time-out does.
        timedOut();
    }
    return !timedOutWriting;
}

eResult_t CCommProtocol::exchange(pkt& packet, QByteArray& value, uint32_t expectedParamID) const
{
    // Saved because writePkt disposes the packet before the answer is read.
    const ePktType_t type = packet.type;
    // Once a time-out has closed the link, each request fails at once without touching the device.
    if (_closedByTimeout) {
        disposePkt(packet);
        return eResultTimeout;
    }
    // An out-of-step link is brought back before sending, so an answer still on its way to an
    // earlier request is not taken for this one's.
    if (const eResult_t sync = resynchronise(); sync != eResultOK) {
        disposePkt(packet);
        return sync;
    }
    if (!writePkt(packet)) {
        // Counts requests that got no answer, whether the write or the read timed out.
        ++_requestsLost;
        return eResultTimeout;
    }
    const eResult_t result = recvPkt(type, value, expectedParamID);
    if (result == eResultTimeout)
        ++_requestsLost;
    return result;
}

// ---- keeping in step with the device

// A time-out puts the link out of step. Nothing queued for the device is discarded: it may be part
// of a frame, and a device holding half a frame would take the next request for its rest.
void CCommProtocol::timedOut() const
{
    // Marking the resync timed out makes the next exchange resynchronise before it sends.
    _linkResync.markTimedOut();
    noteTimeout();
}

void CCommProtocol::noteTimeout() const
{
    // With _endAtFirstTimeout set, the first time-out closes the link for good.
    if (_endAtFirstTimeout)
        _closedByTimeout = true;
}

// Gives CLinkResync this protocol's clock, stop flag, byte count, writes and reads.
class CCommProtocol::ResyncLink final : public CLinkResync::Link
{
public:
    explicit ResyncLink(const CCommProtocol& protocol)
        : _protocol(protocol)
    {}

    qint64 nowMs() const override { return _protocol.monotonicMs(); }
    bool stopRequested() const override { return _protocol._stopRequested; }
    uint64_t bytesReceived() const override { return _protocol._bytesReceived; }
    Write sendHeartbeat() override { return _protocol.sendHeartbeat(); }
    bool sendTrial(uint32_t trialID) override { return _protocol.sendTrial(trialID); }

    // Classifies one read for the resync. Quiet only when the read timed out before any known type
    // arrived; a frame cut off after its type is Other, since bytes did arrive.
    Frame readFrame(qint64 deadline, uint32_t& trialID) override
    {
        pkt frame{ePktNVLD, 0, nullptr, 0};
        const int code = _protocol.readFrame(frame, deadline);
        Frame kind = Frame::Other;
        if (code == eNakDisconnected)
            kind = Frame::Vanished;
        else if (code == ePktReadOK && frame.type == ePkt2U2)
            kind = Frame::HeartbeatAnswer;
        else if (code == ePktReadOK && frame.type == ePktNACK)
            kind = Frame::Refusal;
        else if (code == ePktReadOK && isTrialAnswer(frame)) {
            kind = Frame::TrialAnswer;
            // The trial's ID is the first payload word, taken before the frame is disposed.
            trialID = wordAt(frame, 0);
        } else if (code == eNakTimedOut && !isValidPktType(frame.type))
            kind = Frame::Quiet;
        _protocol.disposePkt(frame);
        return kind;
    }

private:
    const CCommProtocol& _protocol;
};

eResult_t CCommProtocol::resynchronise(int trials) const
{
    ResyncLink link(*this);
    switch (_linkResync.resynchronise(link, kResyncMs, trials)) {
    case CLinkResync::Outcome::InStep:
        return eResultOK;
    case CLinkResync::Outcome::TimedOut:
        // A failed resync may close the link like any other time-out.
        noteTimeout();
        return eResultTimeout;
    case CLinkResync::Outcome::Disconnected:
        break;
    }
    return eResultDisconnected;
}

// Written as it is, without discarding the input first: it may hold the answer to an earlier
// heartbeat, which proves the late answer past as well.
CLinkResync::Link::Write CCommProtocol::sendHeartbeat() const
{
    pkt heartbeat{ePktNVLD, 0, nullptr, 0};
    buildPkt(heartbeat, ePktYUHU);
    const std::vector<uint8_t> frame = frameBytes(heartbeat);
    disposePkt(heartbeat);
    // The three-way result lets the resync tell a half-sent heartbeat from one that was not sent
    // at all.
    return writeFrameReporting(frame);
}

// Not discarding the input either: heartbeat answers still on their way tell whether the device
// answers heartbeats.
bool CCommProtocol::sendTrial(uint32_t trialID) const
{
    pkt trial{ePktNVLD, 0, nullptr, 0};
    // The trial is a PGID request whose single word is the trial ID; isTrialAnswer recognises the
    // PIDC answer echoing it.
    buildPkt(trial, ePktPGID, trialID);
    const std::vector<uint8_t> frame = frameBytes(trial);
    disposePkt(trial);
    return writeFrame(frame);
}

bool CCommProtocol::isTrialAnswer(const pkt& answer)
{
    // Read packets hold their length in host order, so 4 here means four payload bytes.
    return answer.type == ePktPIDC && answer.length >= 4 && answer.payload != nullptr &&
           CLinkResync::isTrialID(wordAt(answer, 0));
}

// Answers to the link's own requests, which no request of a caller takes: a heartbeat's answer, a
// refusal while one of the link's own is owed, a trial's answer. A request goes out only in step,
// when nothing is owed to the link, so a refusal is then the request's own.
bool CCommProtocol::skipLinkAnswer(const pkt& answer) const
{
    // Order matters: a heartbeat answer is always the link's, a NACK only while a heartbeat
    // refusal is owed, a PIDC only when it echoes a trial ID.
    if (answer.type == ePkt2U2) {
        _linkResync.countHeartbeatAnswer();
        return true;
    }
    if (answer.type == ePktNACK && _linkResync.heartbeatRefusalOwed()) {
        _linkResync.countHeartbeatRefusal();
        return true;
    }
    if (isTrialAnswer(answer)) {
        _linkResync.countTrialAnswer();
        return true;
    }
    return false;
}

// ---- reading

int CCommProtocol::readPkt(pkt& packet) const
{
    // No overall deadline: only the phase limits bound this read, so the hunt alone may take up to
    // kHeaderHuntMs.
    return readFrame(packet, std::numeric_limits<qint64>::max());
}

// Each phase has its own limit, and none reads on past the deadline.
int CCommProtocol::readFrame(pkt& packet, qint64 deadline) const
{
    // The record's type is a sliding window over the incoming bytes until it names a known type.
    uint8_t window[4];
    // Starting from the invalid type keeps the loop going until four received bytes name a known
    // type.
    storeType(window, ePktNVLD);
    packet.type = ePktNVLD;
    const qint64 huntStart = monotonicMs();
    unsigned int lastRead = 0;
    while (!isValidPktType(packet.type)) {
        const qint64 elapsed = monotonicMs() - huntStart;
        if (_stopRequested) {
            qDebug() << "readPkt" << __LINE__ << "Stop requested, returning with eNakTimedOut";
            return eNakTimedOut;
        }
        // Either the hunt limit or the caller's deadline ends the search.
        if (elapsed > kHeaderHuntMs || huntStart + elapsed > deadline) {
            qDebug() << "readPkt" << __LINE__ << "Failed to find header after " << elapsed
                     << "msec, returning with eNakTimedOut";
            return eNakTimedOut;
        }
        // The window shifts only after a byte was read, so an empty read does not push out a byte
        // already held.
        if (lastRead != 0)
            std::memmove(window, window + 1, 3);
        errno = 0;
        lastRead = streamIn(window + 3, 1);
        packet.type = typeOf(window);
        // errno is cleared before each read, so only this read's ENXIO means the device is gone.
        if (errno == ENXIO) {
            qDebug() << "readPkt" << __LINE__ << "device unplug detected, aborting with eNakDisconnected";
            return eNakDisconnected;
        }
    }

    // Never null: the loop ends only on a type found in pktDesc.
    const pktDesc_t* desc = descriptor(packet.type);
    const TypeText typeText(packet.type);
    uint8_t header[8] = {};
    storeType(header, packet.type);
    uint32_t payloadLen = 0;
    std::unique_ptr<uint8_t[]> payload;
    uint32_t received = 0;
    qint64 elapsed = 0;

    // Types whose smallest payload is 0 have no length field; the header's four length bytes stay
    // zero for the CRC.
    if (desc->minPayloadLen > 0) {
        if (!readPhase(header + 4, 4, kLengthFieldMs, deadline, received, elapsed)) {
            fprintf(stderr,
                    "Timed out reading payload length.  Wanted 4 bytes, only got %d after %lld msec.\n",
                    int(received), static_cast<long long>(elapsed));
            return eNakTimedOut;
        }
        payloadLen = qFromBigEndian<uint32_t>(header + 4);
        if (payloadLen < desc->minPayloadLen || payloadLen > desc->maxPayloadLen) {
            std::cerr << "Bad payload length of 0x" << std::hex << payloadLen << std::dec
                      << " bytes received.  Valid range " << desc->minPayloadLen << " to "
                      << desc->maxPayloadLen << " for type " << typeText.chars << std::endl;
            // A PSTC length of 4 is below its minimum 8 and gives eNakPayloadTooShort; 20000 is
            // above 16392 and gives eNakPayloadTooLong. The rest of the frame is left unread, and
            // recvPkt marks the link out of step.
            return payloadLen < desc->minPayloadLen ? eNakPayloadTooShort : eNakPayloadTooLong;
        }
        payload.reset(new uint8_t[payloadLen]());
        if (!readPhase(payload.get(), payloadLen, kPayloadMs, deadline, received, elapsed)) {
            fprintf(stderr,
                    "Timed out reading payload after %lld msec for pkt type %4s.  Only %u of %lu bytes "
                    "received.\n",
                    static_cast<long long>(elapsed), typeText.chars, received,
                    static_cast<unsigned long>(payloadLen));
            return eNakTimedOut;
        }
    }

    uint8_t crcBytes[4];
    if (!readPhase(crcBytes, 4, kCrcMs, deadline, received, elapsed)) {
        fprintf(stderr,
                "%s:%d Timed out reading CRC32 after %lld msec for pkt type %4s. Only %d of %zu bytes "
                "received.\n",
                __FILE__, __LINE__, static_cast<long long>(elapsed), typeText.chars, int(received),
                sizeof crcBytes);
        return eNakTimedOut;
    }
    const uint32_t receivedCrc = qFromBigEndian<uint32_t>(crcBytes);
    // Computed over the header as received, length field included, and the payload.
    const uint32_t computedCrc = frameCrc(header, payload.get(), payloadLen);
    if (receivedCrc != computedCrc) {
        fprintf(stderr, "%s:%d Invalid CRC32 for pkt type %4s.  Received 0x%08x, computed 0x%08x.\n",
                __FILE__, __LINE__, typeText.chars, receivedCrc, computedCrc);
        return eNakInvalidCrc;
    }

    // Host order here, unlike built packets; the buffer now belongs to the packet and is freed by
    // disposePkt.
    packet.length = payloadLen;
    packet.payload = payload.release();
    // Stored in wire order, as in a built packet.
    packet.crc32 = qToBigEndian(receivedCrc);
    return ePktReadOK;
}

// Reads until wanted bytes arrived; the limit and the deadline are tested before each read.
bool CCommProtocol::readPhase(uint8_t* buffer, uint32_t wanted, qint64 limitMs, qint64 deadline,
                              uint32_t& received, qint64& elapsedMs) const
{
    received = 0;
    const qint64 start = monotonicMs();
    elapsedMs = 0;
    // A read that returns nothing does not end the phase; only the limit, the deadline or a stop
    // request does.
    while (received < wanted) {
        elapsedMs = monotonicMs() - start;
        if (elapsedMs > limitMs || start + elapsedMs > deadline || _stopRequested)
            return false;
        received += streamIn(buffer + received, wanted - received);
    }
    elapsedMs = monotonicMs() - start;
    return true;
}

// A transport that claims more than it was asked for is not trusted beyond the buffer.
unsigned int CCommProtocol::streamIn(uint8_t* buffer, unsigned int count) const
{
    unsigned int got = _serialIF.StreamIn(buffer, count);
    if (got > count) {
        fprintf(stderr, "Read more bytes than expected: asked for %d, got %d\n", int(count), int(got));
        got = count;
    }
    // ResyncLink::bytesReceived hands this count to CLinkResync.
    _bytesReceived += got;
    return got;
}

// A request that sent no heartbeat skips the answers owed to the link's own requests: heartbeats of
// a resync that ended at an earlier one, and trials. A damaged frame, another answer type or another
// echoed ID may be a late answer: the link goes out of step, and the request keeps its result.
eResult_t CCommProtocol::recvPkt(ePktType_t sentType, QByteArray& value, uint32_t expectedParamID) const
{
    pkt answer{ePktNVLD, 0, nullptr, 0};
    // The deadline bounds only the reads after skipped answers; the first read has just its phase
    // limits.
    const qint64 deadline = monotonicMs() + kResyncMs;
    int code = readPkt(answer);
    // A heartbeat request keeps its own 2U2! answer instead of skipping it.
    while (code == ePktReadOK && sentType != ePktYUHU && skipLinkAnswer(answer)) {
        disposePkt(answer);
        code = monotonicMs() <= deadline ? readFrame(answer, deadline) : int(eNakTimedOut);
    }
    // A time-out marks the link timed out and may close it; a damaged frame only marks it out of
    // step.
    if (code == eNakTimedOut)
        timedOut();
    else if (code == eNakPayloadTooLong || code == eNakPayloadTooShort || code == eNakInvalidCrc)
        _linkResync.markOutOfStep();
    eResult_t result = eResultUnknownResponse;
    if (code == ePktReadOK) {
        ++_requestAnswers;
        // A heartbeat request's own answer is still counted for the resync.
        if (answer.type == ePkt2U2)
            _linkResync.countHeartbeatAnswer();
        const auto pair = cmdResponsePairs.find(sentType);
        // A request without a pair expects the invalid type, so any answer to it is unexpected.
        const ePktType_t expected = pair != cmdResponsePairs.end() ? pair->second : ePktNVLD;
        result = decodeAnswer(answer, expected, value, expectedParamID);
        // Skipped when decoding found a stray answer and put the link out of step.
        if (_linkResync.inStep())
            _linkResync.countRequestAnswered();
    } else {
        const ReaderCodeResult* match = nullptr;
        for (const ReaderCodeResult& row : kReaderCodeResults)
            if (row.code == code)
                match = &row;
        // An unknown code keeps eResultUnknownResponse.
        if (match != nullptr)
            result = match->result;
        else
            fprintf(stderr, "%s:%d recvpkt() got unknown result code of %d\n", __FILE__, __LINE__, code);
    }
    disposePkt(answer);
    return result;
}

eResult_t CCommProtocol::decodeAnswer(const pkt& answer, ePktType_t expected, QByteArray& value,
                                      uint32_t expectedParamID) const
{
    const TypeText typeText(answer.type);
    // A NACK is this request's refusal; any other wrong type may be a late answer to an earlier
    // request, so the link goes out of step.
    if (answer.type != expected) {
        if (answer.type == ePktNACK)
            return refusal(answer);
        fprintf(stderr, "%s:%d: got unhandled response pkt type of %.4s\n", __FILE__, __LINE__,
                typeText.chars);
        _linkResync.markOutOfStep();
        return eResultUnknownResponse;
    }
    // PIDC is exempt because decodeIdAnswer checks its length itself, once for the header and once
    // more for an integer value.
    if (answer.length < binaryPayloadLen(answer.type) && answer.type != ePktPIDC)
        return eResultPayloadTooShort;

    switch (expected) {
    case ePkt2U2:
        return eResultOK;
    case ePktIAMA:
        value = QByteArray(reinterpret_cast<const char*>(answer.payload), int(answer.length));
        // Cut at the first NUL byte, so padding after the text is dropped.
        value.truncate(int(qstrnlen(value.constData(), uint(value.size()))));
        return eResultOK;
    case ePktHIYA:
    case ePktDTMI:
        // The first word as decimal text.
        value = decimal(wordAt(answer, 0));
        return eResultOK;
    case ePktP32C:
    case ePktPSTC:
        return decodeParamAnswer(answer, value, expectedParamID);
    case ePktPIDC:
        return decodeIdAnswer(answer, value, expectedParamID);
    default:
        fprintf(stderr, "%s:%d: got unhandled response pkt type of %.4s\n", __FILE__, __LINE__,
                typeText.chars);
        return eResultUnknownResponse;
    }
}

eResult_t CCommProtocol::refusal(const pkt& answer)
{
    // A refusal shorter than eight bytes, or with no known tag, gives eResultUnknownError.
    if (answer.length >= 8 && answer.payload != nullptr)
        for (const RefusalTag& row : kRefusalTags)
            if (std::memcmp(answer.payload, row.tag, 8) == 0)
                return row.result;
    return eResultUnknownError;
}

bool CCommProtocol::echoMatches(const pkt& answer, uint32_t expectedParamID)
{
    // The answer's first word echoes the parameter ID the request named.
    const uint32_t echoed = wordAt(answer, 0);
    if (echoed == expectedParamID)
        return true;
    fprintf(stderr, "Mismatched paramID response in %s:%d.  Expected %08x, got %08x.  Tossing it.\n",
            __FILE__, __LINE__, expectedParamID, echoed);
    return false;
}

// Status word of P32C, PSTC and PIDC: 0 success, 1 no such parameter, 2 another type. A device that
// answers with any other status has not told us the value, so that is an error too.
eResult_t CCommProtocol::statusResult(const pkt& answer)
{
    const uint32_t status = wordAt(answer, 1);
    switch (status) {
    case 0:
        return eResultOK;
    case 1:
        return eResultGetSetCmdNoSuchParamID;
    case 2:
        return eResultGetSetCmdWrongType;
    default:
        fprintf(stderr, "%s:%d: unknown status %u in response pkt type %.4s for ParamID %08x\n", __FILE__,
                __LINE__, status, TypeText(answer.type).chars, wordAt(answer, 0));
        return eResultUnknownError;
    }
}

// P32C and PSTC: the echoed ID is always checked.
eResult_t CCommProtocol::decodeParamAnswer(const pkt& answer, QByteArray& value,
                                           uint32_t expectedParamID) const
{
    // A different echoed ID is taken for a late answer to another request, so the link goes out of
    // step.
    if (!echoMatches(answer, expectedParamID)) {
        _linkResync.markOutOfStep();
        return eResultUnknownError;
    }
    const eResult_t status = statusResult(answer);
    if (status != eResultOK)
        return status;
    // P32C carries the value in word 2, returned as decimal text; PSTC carries text after the
    // echoed ID and status, so a 13-byte payload gives 5 bytes.
    if (answer.type == ePktP32C)
        value = decimal(wordAt(answer, 2));
    else
        value = QByteArray(reinterpret_cast<const char*>(answer.payload) + 8, int(answer.length - 8));
    return eResultOK;
}

eResult_t CCommProtocol::decodeIdAnswer(const pkt& answer, QByteArray& value, uint32_t expectedParamID) const
{
    // Echoed ID, status and value type take 12 bytes; an integer value adds one word.
    constexpr uint32_t kHeaderLen = 12;
    constexpr uint32_t kIntValueLen = kHeaderLen + 4;
    if (answer.length < kHeaderLen) {
        fprintf(stderr,
                "Payload too short in %s:%d.  Wanted at least 12 bytes, only got %d for ParamID %08x.  "
                "Tossing it.\n",
                __FILE__, __LINE__, int(answer.length), expectedParamID);
        return eResultPayloadTooShort;
    }
    // kAnyParamID accepts any echoed ID and leaves the link in step.
    if (expectedParamID != kAnyParamID && !echoMatches(answer, expectedParamID)) {
        _linkResync.markOutOfStep();
        return eResultUnknownError;
    }
    const eResult_t status = statusResult(answer);
    if (status != eResultOK)
        return status;

    // Value type word: 0 is an integer in word 3, 1 is text after the 12-byte header; any other
    // type is refused.
    switch (wordAt(answer, 2)) {
    case 0:
        if (answer.length < kIntValueLen) {
            fprintf(stderr,
                    "Payload too short in %s:%d.  Wanted at least 16 bytes, only got %d for ParamID %08x.  "
                    "Tossing "
                    "it.\n",
                    __FILE__, __LINE__, int(answer.length), expectedParamID);
            return eResultPayloadTooShort;
        }
        value = decimal(wordAt(answer, 3));
        return eResultOK;
    case 1:
        value = QByteArray(reinterpret_cast<const char*>(answer.payload) + kHeaderLen,
                           int(answer.length - kHeaderLen));
        return eResultOK;
    default:
        return eResultGetSetCmdInvalidTypeRecvd;
    }
}

// ---- raw transport access and time

qint64 CCommProtocol::getCurrentTimeMs() const
{
    // Wall-clock time, which can jump; the time limits here use monotonicMs instead.
    struct timeval now;
    gettimeofday(&now, nullptr);
    return qint64(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

qint64 CCommProtocol::monotonicMs() const
{
    using namespace std::chrono;
    // Steady clock, so limits and deadlines hold when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads straight from the transport, past streamIn, so these bytes are not added to
// _bytesReceived.
int CCommProtocol::readBytes(uint8_t* buffer, int count) const
{
    if (count <= 0)
        return 0;
    const unsigned int got = _serialIF.StreamIn(buffer, unsigned(count));
    if (got > unsigned(count))
        fprintf(stderr, "Read more bytes than expected: asked for %d, got %d\n", count, int(got));
    return int(got);
}

bool CCommProtocol::writeBytes(const uint8_t* buffer, int count) const
{
    // A negative count is refused; zero is passed on.
    if (count < 0)
        return false;
    unsigned int written = 0;
    // Only StreamOut's result is returned; how many bytes went is not.
    return _serialIF.StreamOut(buffer, unsigned(count), &written);
}

// ---- the type tables

CCommProtocol::PktDescMap CCommProtocol::createPktDescriptorMap()
{
    PktDescMap map;
    for (const PktDescRow& row : kPktDescRows)
        map.emplace(typeOf(row.type), std::make_unique<pktDesc_t>(row.binary, row.min, row.max));
    return map;
}

CCommProtocol::CmdResponseMap CCommProtocol::createCmdResponseMap()
{
    CmdResponseMap map;
    for (const auto& row : kCmdResponseRows)
        map.emplace(typeOf(row[0]), typeOf(row[1]));
    return map;
}

const CCommProtocol::pktDesc_t* CCommProtocol::descriptor(ePktType_t type)
{
    const auto entry = pktDesc.find(type);
    // An unknown type gives null, which isValidPktType turns into false and the length getters
    // into 0.
    return entry != pktDesc.end() ? entry->second.get() : nullptr;
}

uint32_t CCommProtocol::binaryPayloadLen(ePktType_t type)
{
    const pktDesc_t* desc = descriptor(type);
    return desc != nullptr ? desc->binaryPayloadLen : 0;
}

uint32_t CCommProtocol::minPayloadLen(ePktType_t type)
{
    const pktDesc_t* desc = descriptor(type);
    return desc != nullptr ? desc->minPayloadLen : 0;
}

uint32_t CCommProtocol::maxPayloadLen(ePktType_t type)
{
    const pktDesc_t* desc = descriptor(type);
    return desc != nullptr ? desc->maxPayloadLen : 0;
}

uint32_t CCommProtocol::maxVariablePayloadLen(ePktType_t type)
{
    const pktDesc_t* desc = descriptor(type);
    // PSTC gives 16392 minus 8, that is 16384.
    return desc != nullptr ? desc->maxPayloadLen - desc->binaryPayloadLen : 0;
}

bool CCommProtocol::isValidPktType(ePktType_t type)
{
    return descriptor(type) != nullptr;
}

bool CCommProtocol::validatePktDescriptors()
{
    return validatePktDescriptors(pktDesc);
}

bool CCommProtocol::validatePktDescriptors(const PktDescMap& descriptors)
{
    for (const auto& [type, desc] : descriptors) {
        const TypeText typeText(type);
        const uint32_t binary = desc->binaryPayloadLen;
        const uint32_t min = desc->minPayloadLen;
        const uint32_t max = desc->maxPayloadLen;
        // A row must have binary a multiple of 4 and binary ≤ min ≤ max: PGNM with 0, 1 and 16384
        // passes, a row with min 8 and max 4 fails.
        if (binary % 4 != 0) {
            std::cerr << "*** CCommProtocol: The binary payload length in the pktDesc for " << typeText.chars
                      << " is " << binary << ". Must be a multiple of 4." << std::endl;
            return false;
        }
        if (binary > max || binary > min || max < min) {
            std::cerr << "*** CCommProtocol: Bad payload length(s) in the pktDesc for " << typeText.chars
                      << std::endl;
            if (binary > min)
                std::cerr << "    binaryPayloadLen is greater than minPayloadLen" << std::endl;
            if (max < min)
                std::cerr << "    maxPayloadLen is less than minPayloadLen" << std::endl;
            if (binary > max)
                std::cerr << "    binaryPayloadLen is greater than maxPayloadLen" << std::endl;
            std::cerr << "    { binary = " << binary << ", min = " << min << ", max = " << max << " }"
                      << std::endl;
            return false;
        }
    }
    return true;
}
