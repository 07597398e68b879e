// Sends the same 1 MiB of random bytes over a line held to 230400 baud at 11 bits a byte, once
// with our sender (CCommProtocol::kermitXfer, after the framed hand-over) and once with C-Kermit's
// (kermit -s), to gkermit -r and to kermit -r, and prints wire bytes per file byte and times.
// The last line is ratio_vs_ckermit=<our time / C-Kermit's>, the worse of the two receivers.

#include "CCommProtocol.h"
#include "CProgressIF.h"
#include "KermitReceivers.h"
#include "KermitRelay.h"
#include "PtyProcess.h"
#include "PtySerialIF.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <pty.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

// 230400 / 11 gives 20945 bytes a second, the rate the relay holds the line to.
constexpr int kLineBytesPerSecond = 230400 / 11;
constexpr int kTurnaroundMs = 2;
constexpr int kFileSize = 1 << 20;
// The size of the sender's framed hand-over, read and dropped before the answer goes back.
constexpr int kHandOverFrameSize = 16;

struct Run
{
    bool ok = false;
    double seconds = 0;
    // Bytes the relay passed toward the receiver; divided by the file size, this gives wire bytes
    // per file byte.
    long wireToReceiver = 0;
};

class NoProgress : public CProgressIF
{
public:
    void SetProgress(float) override {}
    float GetProgress() override { return 0; }
};

QByteArray dtmiFrame()
{
    // Four tag bytes and eight field bytes, then their CRC-32 most significant byte first: 16
    // bytes in all.
    QByteArray frame("DTMI");
    frame += QByteArray("\0\0\0\x04\0\0\0\0", 8);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(frame.constData()), frame.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((crc >> shift) & 0xff);
    return frame;
}

bool readExactly(int fd, int count)
{
    char buffer[64];
    // Drops count bytes in chunks of at most 64; returns false when the line ends or fails first.
    while (count > 0) {
        const ssize_t n = read(fd, buffer, std::min<size_t>(count, sizeof buffer));
        if (n <= 0)
            return false;
        count -= static_cast<int>(n);
    }
    return true;
}

// Relays between the sender's line and a receiver started in its own folder, times the transfer.
Run relayTo(const KermitReceiver& receiver, int senderFd, const std::function<bool()>& send)
{
    // Each receiver writes into its own temporary folder, so the file it took is found under
    // kReceivedName and removed with the folder.
    QTemporaryDir inbox;
    PtyProcess peer;
    Run run;
    if (!peer.start(receiver.argv, inbox.path().toStdString()))
        return run;
    KermitRelay relay(senderFd, peer.masterFd());
    relay.setLine(kLineBytesPerSecond, kTurnaroundMs);
    relay.start();
    const bool sent = send();
    // send returns only once the sender is done; the receiver is then waited for before the relay
    // stops, so its last bytes count.
    peer.waitForExit(10000);
    relay.stop();
    run.seconds = relay.busyUs() / 1e6;
    run.wireToReceiver = relay.bytesForwarded(KermitRelay::eToReceiver);
    QFile received(inbox.filePath(KermitReceivers::kReceivedName));
    // Success needs the sender's result and a received file of exactly kFileSize bytes; the
    // content is not compared.
    run.ok = sent && received.open(QIODevice::ReadOnly) && received.size() == kFileSize;
    return run;
}

Run ours(const KermitReceiver& receiver, const QString& path)
{
    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    // The sender's transport opens the pty's slave side; the master is its end of the line the
    // relay carries.
    if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0)
        return {};
    PtySerialIF transport(QString::fromLatin1(slaveName));
    transport.OpenSerialPort(0);
    NoProgress progress;
    CCommProtocol protocol(transport, progress, nullptr);
    bool sent = false;
    // kermitXfer blocks, so it runs on a thread of its own; sent is read only after the join.
    std::thread sender([&] { sent = protocol.kermitXfer(path.toUtf8()); });
    // The framed hand-over is answered here; Kermit then goes through the line.
    const QByteArray answer = dtmiFrame();
    if (!readExactly(master, kHandOverFrameSize) || write(master, answer.constData(), answer.size()) < 0) {
        sender.join();
        return {};
    }
    // The relay's send callback joins the sender, so the timing spans the whole transfer.
    Run run = relayTo(receiver, master, [&] {
        sender.join();
        return sent;
    });
    close(master);
    close(slave);
    return run;
}

Run ckermit(const KermitReceiver& receiver, const QString& path)
{
    PtyProcess sender;
    if (!sender.start({"kermit", "-Y", "-q", "-i", "-D", "0", "-s", path.toStdString()}, "/"))
        return {};
    return relayTo(receiver, sender.masterFd(), [&] { return sender.waitForExit(600000) == 0; });
}

void print(const char* receiver, const char* sender, const Run& run, double wireOverhead)
{
    // The time the forwarded bytes alone take at the line rate; the percentage shows how near the
    // run came to it.
    const double lineSeconds = run.wireToReceiver / double(kLineBytesPerSecond);
    std::printf("%-8s <- %-8s %s  wire/file %.4f  time %7.2f s  line-bound %7.2f s  (%.1f%% of the line)\n",
                receiver, sender, run.ok ? "ok    " : "FAILED", wireOverhead, run.seconds, lineSeconds,
                run.seconds > 0 ? 100.0 * lineSeconds / run.seconds : 0.0);
    std::fflush(stdout);
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("image.orvs");
    QByteArray content(kFileSize, Qt::Uninitialized);
    // Seed 1 makes the same file each run; kFileSize / 4 words of 32 bits fill it exactly.
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32*>(content.data()), kFileSize / 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != kFileSize)
        return 1;
    file.close();

    std::printf("line %d bytes/s, turn-around %d ms, file %d bytes\n", kLineBytesPerSecond, kTurnaroundMs,
                kFileSize);
    double worst = 0;
    bool allOk = true;
    const KermitReceiver receivers[] = {
        {"gkermit", {"gkermit", "-q", "-r", "-a", KermitReceivers::kReceivedName}},
        {"kermit", {"kermit", "-Y", "-q", "-r", "-a", KermitReceivers::kReceivedName}}};
    for (const KermitReceiver& receiver : receivers) {
        const Run our = ours(receiver, path);
        print(receiver.name.c_str(), "ours", our, our.wireToReceiver / double(kFileSize));
        const Run theirs = ckermit(receiver, path);
        print(receiver.name.c_str(), "C-Kermit", theirs, theirs.wireToReceiver / double(kFileSize));
        allOk = allOk && our.ok && theirs.ok;
        // A C-Kermit run with no time is left out of the ratio; the worst ratio over both
        // receivers is printed.
        if (theirs.seconds > 0)
            worst = std::max(worst, our.seconds / theirs.seconds);
    }
    std::printf("ratio_vs_ckermit=%.3f\n", worst);
    // Exits with 1 if any of the four runs failed.
    return allOk ? 0 : 1;
}
