/*
 * Sits between a sender descriptor and a receiver descriptor on its own thread, copying bytes each
 * way through a lane per direction. Each lane can hold bytes back to model line speed and
 * turnaround. When rules or random fault rates are set, a lane cuts its stream into packets, from
 * the start byte to a CR or LF. It then decides for each packet whether to pass it, lose it,
 * damage it, shorten it or delay it, or to stall, cut or black-hole the line. Each packet is noted
 * in a short history so a failed transfer can be traced.
 */
#include "KermitRelay.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kLineBuffer = 4096; // what a serial driver holds before the writer blocks
constexpr unsigned char kSoh = 1;

long long nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

KermitRelay::KermitRelay(int senderFd, int receiverFd)
{
    mLanes[eToReceiver].from = senderFd;
    mLanes[eToReceiver].to = receiverFd;
    mLanes[eToSender].from = receiverFd;
    mLanes[eToSender].to = senderFd;
}

KermitRelay::~KermitRelay()
{
    stop();
}

void KermitRelay::setLine(int bytesPerSecond, int turnaroundMs)
{
    mRate = bytesPerSecond;
    mTurnaroundMs = turnaroundMs;
}

void KermitRelay::start()
{
    // Each descriptor is one lane's source and the other lane's destination, so both reads and
    // writes on it become non-blocking; transmit keeps whatever a write does not take.
    setNonBlocking(mLanes[0].from);
    setNonBlocking(mLanes[1].from);
    mThread = std::thread([this] { run(); });
}

void KermitRelay::stop()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
}

const KermitRelay::Rule* KermitRelay::ruleFor(Direction d, int index, unsigned char type, int ofType) const
{
    for (const Rule& rule : mRules) {
        // A rule with a packet index matches that packet in its own direction. A rule with a
        // negative index matches only toward the receiver, on the given occurrence of a packet
        // type counted from 0. The first matching rule wins.
        if (rule.direction == d && rule.packet == index && rule.packet >= 0)
            return &rule;
        if (rule.packet < 0 && d == eToReceiver && type == rule.afterType && ofType == rule.occurrence)
            return &rule;
    }
    return nullptr;
}

bool KermitRelay::randomFault(Direction d, const std::string& packet, Fault& fault)
{
    const double total = mRandom.lostPercent + mRandom.damagedPercent + mRandom.truncatedPercent;
    if (total <= 0 || packet.size() < 4)
        return false;
    // The Kermit sequence number is the third byte minus 32, modulo 64, and the packet type is the
    // fourth byte.
    const int seq = (static_cast<unsigned char>(packet[2]) - 32) & 63;
    const int type = packet[3] & 127;
    // Counting the sends of each sequence and type gives a retransmission a fresh draw, while the
    // whole pattern stays reproducible from the seed.
    const int sends = mLanes[d].sends[seq][type]++;
    // splitmix64 over what names the packet
    unsigned long long x = mRandom.seed * 0x9e3779b97f4a7c15ULL + (static_cast<unsigned long long>(d) << 40) +
                           (static_cast<unsigned long long>(seq) << 32) +
                           (static_cast<unsigned long long>(type) << 24) +
                           static_cast<unsigned long long>(sends);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    // The top 53 bits give a uniform value in [0, 100), which the three percentages cut into
    // bands. For example, lost 5 and damaged 10 make draws below 5 a loss and draws from 5 to 15
    // damage.
    const double draw = static_cast<double>(x >> 11) / static_cast<double>(1ULL << 53) * 100;
    if (draw < mRandom.lostPercent)
        fault = Fault::Drop;
    else if (draw < mRandom.lostPercent + mRandom.damagedPercent)
        fault = Fault::Corrupt;
    else if (draw < total)
        fault = Fault::Truncate;
    else
        return false;
    return true;
}

void KermitRelay::note(Direction d, const std::string& packet, const char* harm)
{
    constexpr size_t kKept = 80;
    const long long first = mFirstFromSenderNs;
    // Times are in milliseconds since the first byte from the sender, or 0 before that byte.
    std::string line = std::to_string(first ? (nowNs() - first) / 1000000 : 0) + " ms ";
    line += d == eToReceiver ? "-> " : "<- ";
    if (packet.size() > 3) {
        line += std::to_string((static_cast<unsigned char>(packet[2]) - 32) & 63);
        line += ' ';
        line += packet[3];
    }
    if (harm) {
        line += ' ';
        line += harm;
    }
    std::lock_guard lock(mHistoryMutex);
    mHistory.push_back(line);
    // Only the last 80 lines are kept.
    if (mHistory.size() > kKept)
        mHistory.pop_front();
}

std::string KermitRelay::history() const
{
    std::lock_guard lock(mHistoryMutex);
    std::string text;
    for (const std::string& line : mHistory)
        text += line + "\n";
    return text;
}

void KermitRelay::enqueue(Direction d, const std::string& bytes, long long now)
{
    Lane& lane = mLanes[d];
    // A black-holed lane drops everything from then on.
    if (lane.blackhole)
        return;
    // Each byte is due a turnaround after it arrived, but no earlier than one byte time after the
    // lane's previous byte. For example, at 1000 bytes/s with no turnaround on an idle lane, a
    // 3-byte burst arriving at t comes due at t, t+1 ms and t+2 ms.
    const long long byteNs = mRate > 0 ? 1000000000LL / mRate : 0;
    for (unsigned char c : bytes) {
        long long due = now + 1000000LL * mTurnaroundMs;
        if (mRate > 0 && lane.lastDue + byteNs > due)
            due = lane.lastDue + byteNs;
        lane.lastDue = due;
        lane.queue.emplace_back(c, due);
    }
}

void KermitRelay::onPacket(Direction d, long long now)
{
    Lane& lane = mLanes[d];
    std::string packet;
    // Swapping leaves the lane's packet buffer empty for the next packet.
    packet.swap(lane.packet);
    const int index = lane.packets++;
    const unsigned char type = packet.size() > 3 ? packet[3] : 0;
    // The per-type count is taken and advanced before rules are checked, so the first packet of a
    // type is occurrence 0.
    const Rule* rule = ruleFor(d, index, type, lane.ofType[type]++);
    Fault fault = Fault::Drop;
    bool harmed = false;
    if (rule) {
        fault = rule->fault;
        harmed = true;
    } else {
        harmed = randomFault(d, packet, fault);
    }
    if (!harmed) {
        note(d, packet, nullptr);
        enqueue(d, packet, now);
        return;
    }
    ++mFaultsDone;
    switch (fault) {
    case Fault::Corrupt:
        note(d, packet, "damaged");
        // Flipping bit 0x20 of the middle byte leaves the length and framing as they were, so the
        // packet arrives whole with one byte changed.
        packet[packet.size() / 2] ^= 0x20;
        break;
    case Fault::Drop:
        note(d, packet, "lost");
        return;
    case Fault::Truncate:
        note(d, packet, "cut short");
        packet.resize(packet.size() / 2);
        break;
    case Fault::Stall: // rules only, as Delay and Blackhole below
        note(d, packet, "stalls the line");
        // A negative stallMs stalls the line for good; while stalled, the run loop neither reads
        // nor writes.
        mStalledUntil = rule->stallMs < 0 ? LLONG_MAX : now + 1000000LL * rule->stallMs;
        break;
    case Fault::Cut:
        note(d, packet, "cuts the line");
        // Marks the lane back to the sender, which the run loop turns into a shutdown of the
        // sender's descriptor.
        mLanes[eToSender].cut = true;
        return;
    case Fault::Delay:
        note(d, packet, "delayed");
        // The packet is queued as if it had arrived stallMs later; bytes queued after it wait
        // behind it, because transmit sends each queue strictly in order.
        enqueue(d, packet, now + 1000000LL * rule->stallMs);
        return;
    case Fault::Blackhole:
        note(d, packet, "swallows what follows");
        // A pattern rule black-holes the direction the rule names, and an indexed rule black-holes
        // the packet's own lane; if that lane is the packet's own, the enqueue below drops the
        // packet too.
        if (rule->packet < 0)
            mLanes[rule->direction].blackhole = true;
        else
            lane.blackhole = true;
        break;
    }
    enqueue(d, packet, now);
}

void KermitRelay::receive(Direction d, long long now)
{
    Lane& lane = mLanes[d];
    // A lane whose queue already holds a line buffer's worth reads no more, so the writer feels
    // back-pressure as from a full serial driver; the read size keeps the queue at or below 4096.
    if (lane.closed || lane.queue.size() >= kLineBuffer)
        return;
    unsigned char buffer[kLineBuffer];
    const ssize_t n = read(lane.from, buffer, kLineBuffer - lane.queue.size());
    // End of file or a real error closes the lane; EAGAIN and EINTR only mean there is nothing to
    // read now.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        lane.closed = true;
        return;
    }
    if (n < 0)
        return;
    // The sender's first byte starts the history clock.
    if (d == eToReceiver && mFirstFromSenderNs == 0)
        mFirstFromSenderNs = now;
    // With no rules and no fault rates, bytes pass through without being parsed.
    const bool filtering = !mRules.empty() || mRandom.lostPercent > 0 || mRandom.damagedPercent > 0 ||
                           mRandom.truncatedPercent > 0;
    std::string loose;
    for (ssize_t i = 0; i < n; ++i) {
        const unsigned char c = buffer[i];
        if (!filtering) {
            loose.push_back(static_cast<char>(c));
            continue;
        }
        if (c == kSoh) {
            // Bytes outside packets are forwarded untouched, and they are flushed before each
            // packet so the order on the line is kept.
            enqueue(d, loose, now);
            loose.clear();
            lane.inPacket = true;
            lane.packet.assign(1, static_cast<char>(c));
        } else if (lane.inPacket) {
            lane.packet.push_back(static_cast<char>(c));
            if (c == '\r' || c == '\n') {
                lane.inPacket = false;
                enqueue(d, loose, now);
                loose.clear();
                onPacket(d, now);
            }
        } else {
            loose.push_back(static_cast<char>(c));
        }
    }
    // A packet still open at the end of this read stays in lane.packet and is finished by later
    // reads.
    enqueue(d, loose, now);
}

void KermitRelay::transmit(Direction d, long long now)
{
    Lane& lane = mLanes[d];
    unsigned char buffer[kLineBuffer];
    size_t n = 0;
    // Only bytes that have fallen due are written, in queue order, up to one buffer's worth.
    while (n < lane.queue.size() && n < sizeof buffer && lane.queue[n].second <= now) {
        buffer[n] = lane.queue[n].first;
        ++n;
    }
    if (n == 0)
        return;
    const ssize_t written = write(lane.to, buffer, n);
    // A short or failed write leaves the rest queued for the next pass.
    if (written > 0) {
        lane.queue.erase(lane.queue.begin(), lane.queue.begin() + written);
        mForwarded[d] += written;
        if (d == eToSender)
            mLastToSenderNs = now;
    }
}

void KermitRelay::run()
{
    while (!mStop) {
        const long long now = nowNs();
        const bool stalled = now < mStalledUntil;
        struct pollfd fds[2] = {{mLanes[0].from, POLLIN, 0}, {mLanes[1].from, POLLIN, 0}};
        // The loop wakes at least every 20 ms, and sooner when a queued byte falls due; while
        // stalled, neither lane is polled and due times are not consulted.
        long long wait = 20000000;
        for (int d = 0; d < 2 && !stalled; ++d) {
            if (!mLanes[d].queue.empty()) {
                const long long due = mLanes[d].queue.front().second - now;
                wait = std::min(wait, std::max(0LL, due));
            }
        }
        if (stalled || mLanes[0].closed)
            fds[0].fd = -1;
        if (stalled || mLanes[1].closed)
            fds[1].fd = -1;
        const struct timespec timeout
        {
            static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)
        };
        ppoll(fds, 2, &timeout, nullptr);
        const long long later = nowNs();
        // Nothing is read or written until the stall ends.
        if (later < mStalledUntil)
            continue;
        for (int d = 0; d < 2; ++d) {
            const Direction dir = static_cast<Direction>(d);
            if (fds[d].revents & (POLLIN | POLLHUP | POLLERR))
                receive(dir, later);
            transmit(dir, later);
        }
        // The receiver has gone and everything it said is delivered: the sender's line goes dead.
        // Not when that direction swallows everything: it plays a line that stays up after the
        // receiver ended, as a device's does when it goes back to its own protocol, and the
        // sender learns nothing more from it.
        const Lane& toSender = mLanes[eToSender];
        if ((toSender.closed && toSender.queue.empty() && !toSender.blackhole) || toSender.cut) {
            shutdown(mLanes[eToSender].to, SHUT_RDWR);
            // Closing the lane toward the receiver stops reading from the sender once the sender's
            // line is dead.
            mLanes[eToReceiver].closed = true;
        }
    }
}
