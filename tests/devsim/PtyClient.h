// The host side of a simulated device's pseudo-terminal, for tests: frames out, frames in.
#pragma once

#include "FrameCodec.h"

#include <optional>
#include <string>

class PtyClient
{
public:
    explicit PtyClient(const std::string& path);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool isOpen() const { return mFd >= 0; }
    int fd() const { return mFd; }
    void makeRaw();
    void send(const devsim::Bytes& bytes);
    void send(const std::string& type, const devsim::Bytes& payload = {});
    // The next answer frame (answer types only), or nothing within `timeoutMs`.
    std::optional<devsim::Frame> receive(int timeoutMs = 2000);
    std::optional<devsim::Frame> request(const std::string& type, const devsim::Bytes& payload = {});
    // Whatever bytes arrive within `timeoutMs`; stops early at end of file.
    devsim::Bytes readRaw(int timeoutMs, bool* hungUp = nullptr);

    static devsim::Bytes word(uint32_t value);
    static devsim::Bytes text(const std::string& text, bool withNul = true);
    static devsim::Bytes concat(const devsim::Bytes& a, const devsim::Bytes& b);

private:
    int mFd = -1;
    devsim::Bytes mPending;
};
