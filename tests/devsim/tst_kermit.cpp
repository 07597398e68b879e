// The device's side of a firmware transfer: the EDTM/DTMI hand-over, then a Kermit receive from
// independent senders (gkermit and C-Kermit, with each block check, and C-Kermit with a sliding
// window through a line that loses or damages a data packet), the same with gkermit or C-Kermit
// as the device's receiver, and a device that vanishes in the middle of a transfer.
#include "PtyClient.h"
#include "SimulatedDevice.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Peer = devsim::SimulatedDevice::KermitPeer;

namespace {

// Runs a Kermit sender with the line as its standard input and output; its exit status, or -1
// when it did not end in time (it is then killed).
int runSender(const QStringList& command, int lineFd, int timeoutMs = 60000)
{
    // Spawned, not forked: the device's thread may hold the allocator's lock at a fork.
    std::vector<QByteArray> args;
    for (const QString& arg : command) {
        args.push_back(arg.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lineFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, lineFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return 127;
    }
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (timer.elapsed() > timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stands in for an LD_PRELOAD wrapper that takes a lock of its own (umockdev's wraps chdir, open,
// ioctl and more): while sWrapperLockHeld is set, another thread holds that lock, and a child
// forked meanwhile that makes the call waits for it for ever.
std::atomic<bool> sWrapperLockHeld{false};
std::mutex sWrapperLock;

QByteArray randomImage(int size)
{
    QByteArray data(size, 0);
    QRandomGenerator generator(4242);
    for (int i = 0; i < size; ++i) {
        data[i] = char(generator.bounded(256));
    }
    // Every byte value, and runs the repeat prefix can pack.
    for (int i = 0; i < 256; ++i) {
        data[i] = char(i);
    }
    data.replace(1000, 300, QByteArray(300, '\0'));
    return data;
}

QStringList ckermitSend(const QString& file, const QString& line, const QString& extra)
{
    return {"kermit",
            "-Y",
            "-B",
            "-q",
            "-C",
            QStringLiteral("set line %1, set carrier-watch off, set flow none, set parity none, "
                           "set prefixing all, set file type binary, %2 send %3, exit")
                .arg(line, extra, file)};
}

} // namespace

extern "C" int chdir(const char* path)
{
    if (sWrapperLockHeld) {
        std::lock_guard lock(sWrapperLock);
    }
    return int(syscall(SYS_chdir, path));
}

class TestKermit : public QObject
{
    Q_OBJECT

private slots:
    void receive_data();
    void receive();
    void hangUpMidTransfer();
    void refusedHandOver();
    void wholeUpdate();
};

void TestKermit::receive_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<int>("peer");
    QTest::addColumn<int>("lineFault"); // a Kermit fault on the 5th data packet, or -1
    // Another thread holds a library's lock while the device starts its receiver.
    QTest::addColumn<bool>("lockHeld");
    const int none = -1;
    QTest::newRow("gkermit to own receiver") << "gkermit"
                                             << "" << int(Peer::Own) << none << false;
    QTest::newRow("C-Kermit block check 1") << "ckermit"
                                            << "set block-check 1," << int(Peer::Own) << none << false;
    QTest::newRow("C-Kermit block check 2") << "ckermit"
                                            << "set block-check 2," << int(Peer::Own) << none << false;
    QTest::newRow("C-Kermit block check 3") << "ckermit"
                                            << "set block-check 3," << int(Peer::Own) << none << false;
    QTest::newRow("C-Kermit short packets")
        << "ckermit"
        << "set send packet-length 90, set repeat counts off," << int(Peer::Own) << none << false;
    const QString windowed = "set window 31, set streaming off, set send packet-length 500,";
    QTest::newRow("C-Kermit window 31, dropped data packet")
        << "ckermit" << windowed << int(Peer::Own) << int(devsim::FaultKind::DropKermitData) << false;
    QTest::newRow("C-Kermit window 31, damaged data packet")
        << "ckermit" << windowed << int(Peer::Own) << int(devsim::FaultKind::DamageKermitData) << false;
    QTest::newRow("gkermit as the device's receiver") << "ckermit"
                                                      << "" << int(Peer::GKermit) << none << false;
    QTest::newRow("C-Kermit as the device's receiver") << "gkermit"
                                                       << "" << int(Peer::CKermit) << none << false;
    QTest::newRow("C-Kermit as the device's receiver, a lock held by another thread")
        << "gkermit"
        << "" << int(Peer::CKermit) << none << true;
}

void TestKermit::receive()
{
    QFETCH(QString, sender);
    QFETCH(QString, extra);
    QFETCH(int, peer);
    QFETCH(int, lineFault);
    QFETCH(bool, lockHeld);
    QTemporaryDir dir;
    const QString path = dir.filePath("image.orvs");
    const QByteArray image = randomImage(40000);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("DRUMEL");
    devsim::SimulatedDevice device(options);
    device.setKermitPeer(Peer(peer));
    if (lineFault >= 0) {
        device.addFault({devsim::FaultKind(lineFault), "", 1, {}, {}, 0, 5});
    }
    QVERIFY(device.start());
    PtyClient line(device.slavePath());
    // The device starts its receiver at the hand-over.
    std::unique_lock heldLock(sWrapperLock, std::defer_lock);
    if (lockHeld) {
        heldLock.lock();
        sWrapperLockHeld = true;
    }
    auto handOver = line.request("EDTM", PtyClient::word(0));
    QVERIFY(handOver);
    QCOMPARE(handOver->type, std::string("DTMI"));

    const QStringList command = sender == "gkermit"
                                    ? QStringList{"gkermit", "-q", "-i", "-s", path}
                                    : ckermitSend(path, QString::fromStdString(device.slavePath()), extra);
    const int senderStatus = runSender(command, line.fd());
    sWrapperLockHeld = false;
    if (heldLock.owns_lock()) {
        heldLock.unlock();
    }
    QCOMPARE(senderStatus, 0);
    QVERIFY(device.waitFor([](devsim::DeviceCore& core) { return !core.files().empty(); }, 10000));

    const devsim::ReceivedFile received = device.files().front();
    QVERIFY(received.complete);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(received.content.data()),
                        qsizetype(received.content.size())),
             image);
    QVERIFY(
        QString::fromStdString(received.storedPath).startsWith(QString::fromStdString(device.storeDir())));
    if (Peer(peer) == Peer::Own) {
        QVERIFY(QString::fromStdString(received.headerName).endsWith("image.orvs", Qt::CaseInsensitive));
    }
    // gkermit hands the line back in the modes it found it in only as far as stty manages.
    line.makeRaw();
    // Back to framed packets after the transfer.
    auto after = line.request("YUHU");
    QVERIFY(after);
    QCOMPARE(after->type, std::string("2U2!"));
}

void TestKermit::hangUpMidTransfer()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("image.orvs");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(randomImage(60000));
    }
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("PELMORA");
    devsim::SimulatedDevice device(options);
    device.addFault({devsim::FaultKind::HangUpMidTransfer, "", 1, {}, {}, 0, 4});
    QVERIFY(device.start());
    PtyClient line(device.slavePath());
    QVERIFY(line.request("EDTM", PtyClient::word(0)));
    QVERIFY(runSender({"gkermit", "-q", "-i", "-s", path}, line.fd()) != 0);
    QVERIFY(device.slavePath().empty());
    QCOMPARE(device.files().size(), size_t(1));
    QVERIFY(!device.files().front().complete);
}

void TestKermit::refusedHandOver()
{
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("PELMORA");
    devsim::SimulatedDevice device(options);
    device.addFault({devsim::FaultKind::Refuse, "EDTM", 1, "UNSUPCMD"});
    QVERIFY(device.start());
    PtyClient line(device.slavePath());
    auto answer = line.request("EDTM", PtyClient::word(0));
    QVERIFY(answer);
    QCOMPARE(answer->type, std::string("NACK"));
    // Still speaking frames: no Kermit receive was started.
    QVERIFY(line.request("YUHU"));
}

// The update as a program drives it over the line, with the device's behaviour on real time.
void TestKermit::wholeUpdate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fw.orvs");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(randomImage(20000));
    }
    devsim::DeviceOptions options;
    options.model = devsim::ModelTable::find("TALVEK-10G2-SDI");
    options.update.uploadLocationDelayMs = 100;
    options.update.verifyDelayMs = 100;
    options.update.commitDurationMs = 600;
    options.update.rebootDelayMs = 100;
    devsim::SimulatedDevice device(options);
    QVERIFY(device.start());
    auto setInt = [](uint32_t id, uint32_t value) {
        return PtyClient::concat(PtyClient::word(id), PtyClient::word(value));
    };
    auto intOf = [](const std::optional<devsim::Frame>& f) {
        return f ? devsim::FrameCodec::word(f->payload, 12) : ~0u;
    };
    {
        PtyClient line(device.slavePath());
        QVERIFY(line.request("PSID", setInt(0x20E, 1)));
        QCOMPARE(intOf(line.request("PGID", PtyClient::word(0x20E))), 1u);
        std::string location;
        QElapsedTimer wait;
        wait.start();
        while (location.size() <= 1 && wait.elapsed() < 5000) {
            auto answer = line.request("PGST", PtyClient::word(0x20F));
            QVERIFY(answer);
            location.assign(answer->payload.begin() + 8, answer->payload.end());
        }
        QCOMPARE(location, options.update.uploadLocation);
        QVERIFY(line.request("PSID", setInt(0x206, 1)));
        QVERIFY(line.request("EDTM", PtyClient::word(0)));
        QCOMPARE(runSender({"gkermit", "-q", "-i", "-s", path}, line.fd()), 0);
        line.makeRaw();
        QVERIFY(line.request("PSID", setInt(0x206, 2)));
        QVERIFY(line.request("PSID",
                             PtyClient::concat(PtyClient::word(0x20D), PtyClient::text(path.toStdString()))));
        uint32_t verification = 1;
        wait.restart();
        while (verification == 1 && wait.elapsed() < 5000) {
            verification = intOf(line.request("PGID", PtyClient::word(0x208)));
        }
        QCOMPARE(verification, 0u);
        QVERIFY(line.request("PSID", setInt(0x209, 1)));
        QVERIFY(line.request("PSID", setInt(0x206, 5)));
        std::vector<uint32_t> progress;
        uint32_t state = 0;
        wait.restart();
        while (state < 2 && wait.elapsed() < 5000) {
            state = intOf(line.request("PGID", PtyClient::word(0x20A)));
            progress.push_back(intOf(line.request("PGID", PtyClient::word(0x20B))));
        }
        QCOMPARE(state, 3u);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(progress.back(), 100u);
        QVERIFY(line.request("PSID", setInt(0x206, 6)));
        QVERIFY(line.request("PSID", setInt(0x206, 7)));
        QVERIFY(line.request("PSID", setInt(0x20C, 1)));
        bool hungUp = false;
        line.readRaw(3000, &hungUp);
        QVERIFY(hungUp);
    }
    QElapsedTimer timer;
    timer.start();
    while (device.slavePath().empty() && timer.elapsed() < 5000) {
        QTest::qWait(20);
    }
    PtyClient back(device.slavePath());
    auto version = back.request("PGID", PtyClient::word(0x201));
    QVERIFY(version);
    QCOMPARE(std::string(version->payload.begin() + 12, version->payload.end() - 1), std::string("3.2.0.1"));

    std::vector<uint32_t> states;
    for (const devsim::WriteRecord& write : device.writes()) {
        if (write.key == devsim::ParamKey(0x206u)) {
            states.push_back(write.value.toInt());
        }
    }
    QCOMPARE(states, (std::vector<uint32_t>{1, 2, 5, 6, 7}));
    QCOMPARE(device.files().size(), size_t(1));
    QVERIFY(device.files().front().complete);
}

QTEST_GUILESS_MAIN(TestKermit)
#include "tst_kermit.moc"
