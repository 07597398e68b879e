/*
 * Simulates the device on its own millisecond clock. StreamOut splits the written bytes into
 * frames, and take records each frame and applies the planned losses, refusals and stalls. answer
 * queues each reply with a due time that never goes below the one before it. StreamIn hands out
 * queued bytes only once they are due, moving the clock forward, so replies come back strictly in
 * request order. InOrderProtocol drives the device with single PGID or PGNM exchanges.
 */
#include "InOrderDevice.h"

#include "TestFrames.h"

#include <algorithm>
#include <cstring>

using namespace testframes;

unsigned int InOrderDevice::StreamIn(unsigned char* buffer, unsigned int length)
{
    if (length == 0)
        return 0;
    // Nothing is due within one read time-out, so this read times out. For example, at clock 0 an
    // answer due at 900 makes this read return 0 at 700, and the next read jumps the clock to 900.
    if (mPending.isEmpty() || mPending.first().dueMs > mNowMs + kReadTimeoutMs) {
        mNowMs += kReadTimeoutMs;
        return 0;
    }
    mNowMs = qMax(mNowMs, mPending.first().dueMs);
    unsigned int count = 0;
    // Copying continues across frame boundaries while answers are due; the last frame is only
    // partly used up when the buffer fills.
    while (count < length && !mPending.isEmpty() && mPending.first().dueMs <= mNowMs) {
        QByteArray& bytes = mPending.first().bytes;
        const unsigned int n = std::min(length - count, unsigned(bytes.size()));
        std::memcpy(buffer + count, bytes.constData(), n);
        bytes.remove(0, int(n));
        count += n;
        if (bytes.isEmpty())
            mPending.removeFirst();
    }
    return count;
}

bool InOrderDevice::StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written)
{
    mIncoming.append(reinterpret_cast<const char*>(buffer), int(length));
    if (written != nullptr)
        *written = length;
    for (;;) {
        if (mIncoming.size() < 8)
            break;
        const QByteArray type = mIncoming.left(4);
        // YUHU and HURU frames are 8 bytes with no length. Other frames carry a big-endian payload
        // length at offset 4 and take 12 bytes besides the payload, so a 4-byte PGID payload makes
        // a 16-byte frame.
        const bool hasLength = type != "YUHU" && type != "HURU";
        const qsizetype payloadLen = hasLength ? qFromBigEndian<uint32_t>(mIncoming.constData() + 4) : 0;
        const qsizetype frameLen = hasLength ? payloadLen + 12 : 8;
        // An incomplete frame stays in mIncoming until later writes complete it.
        if (mIncoming.size() < frameLen)
            break;
        const QByteArray payload = mIncoming.mid(8, payloadLen);
        mIncoming.remove(0, frameLen);
        take(type, payload);
    }
    return true;
}

void InOrderDevice::FlushInput()
{
    while (!mPending.isEmpty() && mPending.first().dueMs <= mNowMs)
        mPending.removeFirst();
}

void InOrderDevice::take(const QByteArray& type, const QByteArray& payload)
{
    if (type == "YUHU") {
        mReceived << type;
        if (mHeartbeats == Heartbeats::Answered)
            answer(frame("2U2!"));
        else if (mHeartbeats == Heartbeats::Refused)
            answer(frame("NACK", mRefusalTag));
        return;
    }
    // A payload shorter than four bytes reads as ID 0.
    const uint32_t id = payload.size() >= 4 ? qFromBigEndian<uint32_t>(payload.constData()) : 0;
    mReceived << (type == "PGID" ? type + ' ' + QByteArray::number(id, 16) : type);
    // The stall starts before the request is lost or answered, so even a lost request stalls the
    // device.
    if (mStallAtNext > 0) {
        stallFor(mStallAtNext);
        mStallAtNext = 0;
    }
    // A lost request is still recorded in mReceived but gets no answer.
    if (mToLose > 0) {
        --mToLose;
        return;
    }
    answerRequest(type, payload, id);
    if (mStallAfterNext > 0) {
        // The stall is measured from this answer's due time, so it begins after the answer is
        // delivered.
        mAwakeAt = qMax(mAwakeAt, mLastDue + mStallAfterNext);
        mStallAfterNext = 0;
    }
}

void InOrderDevice::answerRequest(const QByteArray& type, const QByteArray& payload, uint32_t id)
{
    const QByteArray name = type == "PGNM" ? payload.left(payload.indexOf('\0')) : QByteArray();
    // Refusals are matched by name for PGNM and by the recorded "PGID <hex>" text otherwise.
    const QByteArray subject = type == "PGNM" ? name : mReceived.last();
    if (const std::optional<Refusal> refusal = takeRefusal(subject)) {
        answer(frame("NACK", refusal->tag), refusal->lateMs);
    } else if (type == "PGNM") {
        answer(frame("PIDC", words({0, 0, 1}) + name));
    } else if (type == "PGID" && id == 0x108) {
        answer(frame("PIDC", words({id, 0, 1}) + "PELMORA"));
    } else if (type == "PGID" && id < 0x10000) {
        answer(frame("PIDC", words({id, 0, 1}) + "id " + QByteArray::number(id, 16)));
    } else if (type == "PGID") {
        answer(frame("PIDC", words({id, 1, 1})));
    } else {
        answer(frame("NACK", "UNSUPCMD"));
    }
}

std::optional<InOrderDevice::Refusal> InOrderDevice::takeRefusal(const QByteArray& subject)
{
    for (qsizetype i = 0; i < mRefusals.size(); ++i) {
        if (mRefusals.at(i).subject == subject)
            return mRefusals.takeAt(i);
    }
    return std::nullopt;
}

void InOrderDevice::answer(const QByteArray& bytes, qint64 lateMs)
{
    // Each answer is due mAnswerMs plus any lateness after the latest of now, the end of a stall
    // and the previous answer. For example, at 0 with a stall until 500 and 5 ms answers, two
    // requests come due at 505 and 510.
    mLastDue = std::max({mNowMs, mAwakeAt, mLastDue}) + mAnswerMs + lateMs;
    mPending.append(Pending{mLastDue, bytes});
}

eResult_t InOrderProtocol::getByID(uint32_t id, QByteArray& value)
{
    pkt record{ePktNVLD, 0, nullptr, 0};
    buildPkt(record, ePktPGID, id);
    return exchange(record, value, id);
}

eResult_t InOrderProtocol::getByName(const QByteArray& name, QByteArray& value)
{
    pkt record{ePktNVLD, 0, nullptr, 0};
    // The name is sent with its terminating zero, which the device uses to split it off, and
    // kAnyParamID is passed as the expected ID.
    const QByteArray text = name + '\0';
    buildPkt(record, ePktPGNM, uint32_t(text.size()), reinterpret_cast<const uint8_t*>(text.constData()));
    return exchange(record, value, kAnyParamID);
}
