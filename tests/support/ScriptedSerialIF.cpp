/*
 * Plays a script back one read at a time: stale bytes come first, then the head step, and a read
 * that finds nothing moves the simulated clock on by kReadTimeoutMs. Writes are recorded and may
 * be capped by the remaining write room.
 */
#include "ScriptedSerialIF.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void ScriptedSerialIF::queue(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        mSteps.append(Step{Step::Bytes, bytes});
}

void ScriptedSerialIF::queueStale(const QByteArray& bytes)
{
    mStale.append(bytes);
}

void ScriptedSerialIF::queueSilence(int reads)
{
    for (int i = 0; i < reads; ++i)
        mSteps.append(Step{Step::Silence, {}});
}

void ScriptedSerialIF::queueVanish()
{
    mSteps.append(Step{Step::Vanish, {}});
}

void ScriptedSerialIF::clearRecord()
{
    mWritten.clear();
    mCalls.clear();
}

unsigned int ScriptedSerialIF::StreamIn(unsigned char* buffer, unsigned int length)
{
    ++mReads;
    if (length == 0)
        return 0;
    if (!mStale.isEmpty())
        return deliver(mStale, buffer, length);
    if (!mVanished && !mSteps.isEmpty()) {
        Step& step = mSteps.first();
        switch (step.kind) {
        case Step::Bytes: {
            const unsigned int count = deliver(step.bytes, buffer, length);
            // A Bytes step stays at the head until a read takes its last byte; with a chunk limit
            // of 3, a 7-byte step serves reads of 3, 3 and 1.
            if (step.bytes.isEmpty())
                mSteps.removeFirst();
            return count;
        }
        // Silence and Vanish both go on to the time-out path below, so each silence step costs one
        // kReadTimeoutMs.
        case Step::Silence:
            mSteps.removeFirst();
            break;
        case Step::Vanish:
            mSteps.removeFirst();
            mVanished = true;
            break;
        }
    }
    mNowMs += kReadTimeoutMs;
    // Once vanished, every later read skips the script and reports ENXIO.
    if (mVanished)
        errno = ENXIO;
    return 0;
}

unsigned int ScriptedSerialIF::deliver(QByteArray& source, unsigned char* buffer, unsigned int length)
{
    unsigned int count = std::min(length, unsigned(source.size()));
    if (mMaxChunk != 0)
        count = std::min(count, mMaxChunk);
    std::memcpy(buffer, source.constData(), count);
    source.remove(0, int(count));
    mNowMs += mReadCostMs;
    // The count is raised by mOverReport beyond the bytes copied, to see how callers treat a
    // transport that claims too much.
    return count + mOverReport;
}

bool ScriptedSerialIF::StreamOut(const unsigned char* buffer, unsigned int length, unsigned int* written)
{
    mCalls.append(QStringLiteral("write"));
    // With room 5 and an 8-byte write, 5 bytes are recorded, room drops to 0 and the call fails
    // with ETIMEDOUT; later writes take nothing.
    const unsigned int taken = mWriteRoom ? std::min(length, *mWriteRoom) : length;
    mWritten.append(reinterpret_cast<const char*>(buffer), int(taken));
    if (written != nullptr)
        *written = taken;
    if (!mWriteRoom)
        return true;
    *mWriteRoom -= taken;
    if (taken == length)
        return true;
    errno = ETIMEDOUT;
    return false;
}

void ScriptedSerialIF::FlushInput()
{
    mCalls.append(QStringLiteral("flush"));
    mStale.clear();
}

void ScriptedSerialIF::FlushOutput()
{
    mCalls.append(QStringLiteral("flush output"));
}
