// A device on a simulated clock that answers every request in the order the requests came: one
// that stalls for a while answers everything it was sent meanwhile once it wakes, oldest first.
// Requests can be lost (no answer at all) or refused (any tag, on time or late), answers can take
// longer than a port read, and heartbeats can be answered, ignored or refused.
//
// Answers: PGID 0x108 the text "PELMORA", PGID of any other ID the text "id <hex ID>" for IDs below
// 0x10000 and "no such parameter" (status 1) for the rest; PGNM the name asked for as text, echoing
// ID 0. A read that finds nothing due behaves like a real port's read time-out: it moves the clock
// on by kReadTimeoutMs and returns 0; one that finds an answer due within that time moves the clock
// to it. FlushInput() discards what is due by now.
#pragma once

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "CSerialIF.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>

class InOrderDevice : public CSerialIF
{
public:
    static constexpr qint64 kReadTimeoutMs = 700;
    static constexpr qint64 kAnswerMs = 5;

    enum class Heartbeats
    {
        Answered,
        Ignored,
        Refused,
    };

    void setHeartbeats(Heartbeats mode, const QByteArray& refusalTag = "UNSUPCMD")
    {
        mHeartbeats = mode;
        mRefusalTag = refusalTag;
    }
    // Each answer comes this long after the device took the request, or after the answer before it.
    void setAnswerMs(qint64 ms) { mAnswerMs = ms; }
    // The next count requests (not heartbeats) are never answered.
    void loseNext(int count = 1) { mToLose += count; }
    // The next request about subject (a PGNM name, or "PGID <hex ID>") is refused with tag, lateMs
    // after its answer would have come.
    void refuseNext(const QByteArray& subject, const QByteArray& tag, qint64 lateMs = 0)
    {
        mRefusals.append(Refusal{subject, tag, lateMs});
    }
    // The device stalls from now for ms: nothing it owes comes before then.
    void stallFor(qint64 ms) { mAwakeAt = qMax(mAwakeAt, mNowMs + ms); }
    // The device stalls for ms once the next request (not a heartbeat) reaches it.
    void stallAtNextRequest(qint64 ms) { mStallAtNext = ms; }
    // The device stalls for ms after it has sent the answer to the next request (not a heartbeat).
    void stallAfterNextAnswer(qint64 ms) { mStallAfterNext = ms; }

    qint64 nowMs() const { return mNowMs; }
    // Every frame received, as its type and, for PGID, the ID ("PGID 7e540000").
    const QList<QByteArray>& received() const { return mReceived; }
    bool nothingOwed() const { return mPending.isEmpty(); }

    QStringList QuerySerialPorts() override { return {QStringLiteral("in-order")}; }
    bool OpenSerialPort(int index) override { return index == 0; }
    void CloseSerialPort() override {}
    bool IsOpen() override { return true; }
    int GetSerialPortCount() const override { return 1; }
    int GetBytesAvailable() const override { return 0; }
    unsigned int StreamIn(unsigned char* buffer, unsigned int length) override;
    bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) override;
    void FlushInput() override;
    void FlushOutput() override {}

private:
    struct Pending
    {
        qint64 dueMs;
        QByteArray bytes;
    };
    struct Refusal
    {
        QByteArray subject;
        QByteArray tag;
        qint64 lateMs;
    };

    void take(const QByteArray& type, const QByteArray& payload);
    void answerRequest(const QByteArray& type, const QByteArray& payload, uint32_t id);
    // The refusal planned for the request about subject, taken from the plan.
    std::optional<Refusal> takeRefusal(const QByteArray& subject);
    void answer(const QByteArray& frame, qint64 lateMs = 0);

    Heartbeats mHeartbeats = Heartbeats::Answered;
    QByteArray mRefusalTag;
    int mToLose = 0;
    qint64 mAnswerMs = kAnswerMs;
    QList<Refusal> mRefusals;
    qint64 mStallAtNext = 0;
    qint64 mStallAfterNext = 0;
    qint64 mNowMs = 0;
    qint64 mAwakeAt = 0;
    qint64 mLastDue = 0;
    QByteArray mIncoming;
    QList<Pending> mPending;
    QList<QByteArray> mReceived;
};

// The packet protocol timed by the device's clock.
class InOrderProtocol : public CCommProtocol
{
public:
    explicit InOrderProtocol(InOrderDevice& device)
        : CCommProtocol(device, mProgress, nullptr)
        , mDevice(device)
    {}

    // One request: PGID of the ID, or PGNM of the name.
    eResult_t getByID(uint32_t id, QByteArray& value);
    eResult_t getByName(const QByteArray& name, QByteArray& value);

protected:
    qint64 monotonicMs() const override { return mDevice.nowMs(); }

private:
    class NoProgress : public CProgressIF
    {
    public:
        void SetProgress(float) override {}
        float GetProgress() override { return 0.0f; }
    };
    NoProgress mProgress;
    InOrderDevice& mDevice;
};
