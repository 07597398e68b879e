/*
 * Opens a terminal device by path, switches it to raw mode and exchanges devsim frames with it.
 * send writes an encoded frame in full, receive polls and reads until a FrameReader yields a whole
 * frame or the deadline passes, and request pairs the two. readRaw collects unframed bytes for a
 * fixed time instead. The descriptor opened by the constructor is owned by the object and closed
 * by the destructor. The static helpers build payload pieces through FrameCodec.
 */
#include "PtyClient.h"

#include "FrameReader.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyClient::PtyClient(const std::string& path)
{
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal; a failed
    // open leaves mFd at -1, which isOpen reports.
    mFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    makeRaw();
}

void PtyClient::makeRaw()
{
    // Skipped when the open failed; raw mode stops the line discipline from echoing or translating
    // frame bytes.
    if (mFd >= 0) {
        termios t{};
        tcgetattr(mFd, &t);
        cfmakeraw(&t);
        tcsetattr(mFd, TCSANOW, &t);
    }
}

PtyClient::~PtyClient()
{
    if (mFd >= 0) {
        close(mFd);
    }
}

void PtyClient::send(const devsim::Bytes& bytes)
{
    size_t done = 0;
    // Loops because write may accept only part of the buffer; e.g. 10 of 30 bytes written makes
    // the next call start at offset 10.
    while (done < bytes.size()) {
        const ssize_t n = write(mFd, bytes.data() + done, bytes.size() - done);
        // An error or a zero-length write ends the send without any report to the caller.
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

void PtyClient::send(const std::string& type, const devsim::Bytes& payload)
{
    send(devsim::FrameCodec::encode(type, payload));
}

std::optional<devsim::Frame> PtyClient::receive(int timeoutMs)
{
    devsim::FrameReader reader(false);
    // Bytes kept in mPending are fed first and the buffer emptied, so they are parsed before
    // anything newly read.
    reader.push(mPending.data(), mPending.size());
    mPending.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    devsim::FrameReader::Item item;
    while (true) {
        // Drains every item the reader can produce and returns the first that is a whole frame;
        // other items are dropped.
        while (reader.next(item)) {
            if (item.result == devsim::FrameReader::Result::Frame) {
                return item.frame;
            }
        }
        // Time left is recomputed on each pass so repeated polls never wait past the one deadline;
        // e.g. 2000 ms with 1500 spent polls for 500.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd in{mFd, POLLIN, 0};
        // A timeout, an interrupted poll or readiness without POLLIN loops back to the deadline
        // check; a hangup or error ends at once.
        if (poll(&in, 1, int(left.count())) <= 0 || !(in.revents & POLLIN)) {
            if (in.revents & (POLLHUP | POLLERR)) {
                return std::nullopt;
            }
            continue;
        }
        uint8_t buffer[4096];
        const ssize_t n = read(mFd, buffer, sizeof buffer);
        // End of file or a read error means the other side is gone, so no frame can arrive.
        if (n <= 0) {
            return std::nullopt;
        }
        reader.push(buffer, size_t(n));
    }
}

std::optional<devsim::Frame> PtyClient::request(const std::string& type, const devsim::Bytes& payload)
{
    send(type, payload);
    return receive();
}

devsim::Bytes PtyClient::readRaw(int timeoutMs, bool* hungUp)
{
    devsim::Bytes out;
    if (hungUp != nullptr) {
        *hungUp = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd in{mFd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Waits at least 1 ms: duration_cast truncates, so less than a millisecond left would give
        // a zero timeout and spin without sleeping.
        if (poll(&in, 1, int(std::max<int64_t>(1, left.count()))) <= 0) {
            continue;
        }
        uint8_t buffer[4096];
        const ssize_t n = read(mFd, buffer, sizeof buffer);
        // A hangup makes poll report ready and read return 0 or fail, which ends the collection
        // early and sets hungUp.
        if (n <= 0) {
            if (hungUp != nullptr) {
                *hungUp = true;
            }
            break;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// Each helper returns a fresh buffer holding the one piece FrameCodec writes, so tests can join
// pieces with concat.
devsim::Bytes PtyClient::word(uint32_t value)
{
    devsim::Bytes out;
    devsim::FrameCodec::putWord(out, value);
    return out;
}

devsim::Bytes PtyClient::text(const std::string& text, bool withNul)
{
    devsim::Bytes out;
    devsim::FrameCodec::putText(out, text, withNul);
    return out;
}

devsim::Bytes PtyClient::concat(const devsim::Bytes& a, const devsim::Bytes& b)
{
    devsim::Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}
