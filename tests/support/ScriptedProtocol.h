// The packet protocol over a ScriptedSerialIF, timed by the transport's simulated clock.
#pragma once

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "ScriptedSerialIF.h"

// Keeps the last fraction it is given, so a test can read the progress the protocol reported.
class RecordedProgress : public CProgressIF
{
public:
    void SetProgress(float fraction) override { mFraction = fraction; }
    float GetProgress() override { return mFraction; }

private:
    float mFraction = 0.0f;
};

class ScriptedProtocol : public CCommProtocol
{
public:
    explicit ScriptedProtocol(ScriptedSerialIF& serial, QObject* parent = nullptr)
        : CCommProtocol(serial, mProgress, parent)
        , mSerial(serial)
    {}

protected:
    // Time comes from the transport's simulated clock, so a run of read time-outs advances the
    // protocol's time with no real waiting.
    qint64 monotonicMs() const override { return mSerial.nowMs(); }

private:
    RecordedProgress mProgress;
    ScriptedSerialIF& mSerial;
};
