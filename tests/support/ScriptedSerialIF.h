// An in-memory serial transport played from a script, with a simulated clock.
//
// Bytes queued with queue() arrive after the next write; bytes queued with queueStale() are
// already waiting and FlushInput() discards them. A read that finds nothing behaves like a real
// port's read time-out: it returns 0 and moves the clock on by kReadTimeoutMs, so time-outs cost
// no real time. queueVanish() makes that read, and every one after it, fail with ENXIO.
#pragma once

#include "CSerialIF.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class ScriptedSerialIF : public CSerialIF
{
public:
    static constexpr qint64 kReadTimeoutMs = 700;

    void queue(const QByteArray& bytes);
    void queueStale(const QByteArray& bytes);
    void queueSilence(int reads = 1);
    void queueVanish();

    // Largest count one read delivers (0: no limit), and the simulated time one delivering read takes.
    void setMaxChunk(unsigned int bytes) { mMaxChunk = bytes; }
    void setReadCostMs(qint64 ms) { mReadCostMs = ms; }
    // Makes every delivering read claim this many bytes more than it delivered.
    void setOverReport(unsigned int bytes) { mOverReport = bytes; }
    // The line takes only this many bytes in all before its writes time out (ETIMEDOUT), as a device
    // that has stopped reading; resumeTaking() lets everything through again.
    void takeAtMost(unsigned int bytes) { mWriteRoom = bytes; }
    void resumeTaking() { mWriteRoom.reset(); }

    qint64 nowMs() const { return mNowMs; }
    const QByteArray& written() const { return mWritten; }
    // "flush", "write" and "flush output", in the order they were called.
    const QStringList& calls() const { return mCalls; }
    bool scriptDone() const { return mSteps.isEmpty() && mStale.isEmpty(); }
    int readCount() const { return mReads; }
    void clearRecord();

    QStringList QuerySerialPorts() override { return {QStringLiteral("scripted")}; }
    bool OpenSerialPort(int index) override { return index == 0; }
    void CloseSerialPort() override {}
    bool IsOpen() override { return true; }
    int GetSerialPortCount() const override { return 1; }
    int GetBytesAvailable() const override { return 0; }
    unsigned int StreamIn(unsigned char* buffer, unsigned int length) override;
    bool StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written) override;
    void FlushInput() override;
    void FlushOutput() override;

private:
    struct Step
    {
        enum Kind
        {
            Bytes,
            Silence,
            Vanish
        } kind;
        QByteArray bytes;
    };

    unsigned int deliver(QByteArray& source, unsigned char* buffer, unsigned int length);

    QList<Step> mSteps;
    QByteArray mStale;
    QByteArray mWritten;
    QStringList mCalls;
    unsigned int mMaxChunk = 0;
    unsigned int mOverReport = 0;
    qint64 mReadCostMs = 0;
    qint64 mNowMs = 0;
    std::optional<unsigned int> mWriteRoom;
    int mReads = 0;
    bool mVanished = false;
};
