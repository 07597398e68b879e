/*
 * Turns a byte stream into frames with a state machine that hunts for a type name, then reads the
 * length, the payload and the CRC. Each finished frame, or the reason one was dropped, is queued
 * until next takes it, so push can be given the input split anywhere.
 */
#include "FrameReader.h"

namespace devsim {

FrameReader::FrameReader(bool fromHost)
    : mFromHost(fromHost)
{}

void FrameReader::push(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        feed(data[i]);
    }
}

bool FrameReader::next(Item& item)
{
    if (mReady.empty()) {
        return false;
    }
    item = std::move(mReady.front());
    mReady.pop_front();
    return true;
}

void FrameReader::reset()
{
    // Queued results are kept; only the frame in progress is dropped.
    mState = State::Hunt;
    mWindow.clear();
    mField.clear();
    mPayload.clear();
    mType = nullptr;
}

void FrameReader::feed(uint8_t byte)
{
    switch (mState) {
    case State::Hunt: {
        mWindow.push_back(char(byte));
        // A sliding four-character window; types of the other direction are passed over like
        // noise.
        if (mWindow.size() > 4) {
            mWindow.erase(0, 1);
        }
        const PacketType* type = mWindow.size() == 4 ? FrameCodec::find(mWindow) : nullptr;
        if (type == nullptr || type->fromHost != mFromHost) {
            return;
        }
        mType = type;
        mField.clear();
        mPayload.clear();
        mLength = 0;
        // Types with no payload have no length field and go straight to the CRC.
        mState = type->minPayload > 0 ? State::Length : State::Crc;
        return;
    }
    case State::Length:
        mField.push_back(byte);
        if (mField.size() < 4) {
            return;
        }
        mLength = FrameCodec::word(mField, 0);
        mField.clear();
        if (mLength < mType->minPayload || mLength > mType->maxPayload) {
            mReady.push_back(
                {mLength < mType->minPayload ? Result::TooShort : Result::TooLong, {mWindow, {}}});
            reset();
            return;
        }
        mState = State::Payload;
        return;
    case State::Payload:
        mPayload.push_back(byte);
        // Only lengths of at least one byte get here, because every type with a length field has a
        // minimum above zero, so this equality is reached.
        if (mPayload.size() == mLength) {
            mState = State::Crc;
        }
        return;
    case State::Crc:
        mField.push_back(byte);
        if (mField.size() == 4) {
            finishFrame();
        }
        return;
    }
}

void FrameReader::finishFrame()
{
    const uint32_t received = FrameCodec::word(mField, 0);
    Frame frame{mWindow, std::move(mPayload)};
    const bool good = received == FrameCodec::frameCrc(frame.type, frame.payload);
    mReady.push_back({good ? Result::Frame : Result::BadCrc, std::move(frame)});
    reset();
}

} // namespace devsim
