// Incremental frame reader: bytes go in as they arrive, whole frames (or the reason a frame was
// dropped) come out. It hunts for a known type byte by byte, so stray bytes before a frame are
// skipped and the frame is found at its first byte.
#pragma once

#include "FrameCodec.h"

#include <deque>

namespace devsim {

class FrameReader
{
public:
    enum class Result
    {
        Frame,
        BadCrc,
        TooShort,
        TooLong
    };
    struct Item
    {
        Result result;
        Frame frame;
    };

    // fromHost: accept the command types (a device's reader); otherwise the answer types.
    explicit FrameReader(bool fromHost);

    void push(const uint8_t* data, size_t size);
    bool next(Item& item);
    // True while part of a frame has been read.
    bool inFrame() const { return mState != State::Hunt; }
    // Drops a partial frame, as after a read time-out.
    void reset();

private:
    enum class State
    {
        Hunt,
        Length,
        Payload,
        Crc
    };
    void feed(uint8_t byte);
    void finishFrame();

    bool mFromHost;
    State mState = State::Hunt;
    std::string mWindow;
    const PacketType* mType = nullptr;
    Bytes mField;
    uint32_t mLength = 0;
    Bytes mPayload;
    std::deque<Item> mReady;
};

} // namespace devsim
