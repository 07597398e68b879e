// Closing the window during a firmware update. Over a slow line: the transfer is cancelled, the
// device's Kermit receiver takes the cancel whatever it had acknowledged, and the claim goes back to
// the device (upload request 0, update state failed) before the window is gone. With the device
// pulled out during the close, or silent (since the verification, from the middle of the transfer,
// or since the user declined the commit): the close ends within its bounds, and the window keeps
// repainting and says that it is closing from the first moment.
#include "UpdateTestSupport.h"

#include "CloseOnSignal.h"
#include "DebugLineCapture.h"
#include "ParamDefaults.h"
#include "product_features.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

using Access = MainWindowTestAccess;

namespace {

constexpr uint32_t kUpdateState = devsim::ids::kUpdateState;
constexpr uint32_t kUploadRequest = devsim::ids::kUploadRequest;
constexpr uint32_t kUpdateFailed = 8;
// A slow line: one packet of the image takes seconds, longer than the cancel waits for its
// acknowledgement.
constexpr int kSlowLineBaud = 12000;
// The longest the window may go without serving its event loop while it closes: a turn of the
// close's own waits, with room for a loaded machine, far below any of the close's bounds.
constexpr qint64 kCloseGapMs = 2000;
// A device pulled out during the close gets no release tries: the close is the workers' stop and
// the preferences' write.
constexpr qint64 kGoneDeviceCloseMs = 5000;
// What a close takes beyond its release bound on a quiet machine, at most: the release thread's
// end, the record's and the preferences' writes, the port's close (scaled by kLooseGapFactor).
constexpr qint64 kCloseAfterBoundMs = 700;
// A silent device is given up at the close's release bound, whatever the close cut short.
constexpr qint64 kSilentDeviceCloseMs =
    MainWindow::kCloseReleaseBoundMs + kLooseGapFactor * kCloseAfterBoundMs;
// The longest the window may go without serving its event loop from a declined commit on a silent
// device to the window's end: a request's time-out and the resync after it, never the release's
// tries.
constexpr qint64 kDeclineGapMs = 5000;

// How the window is asked to close.
enum class CloseBy
{
    None,
    CloseBox,
    Signal,
};

// What the device does while the window closes.
enum class DeviceAtClose
{
    PulledOut,
    SilentSinceVerification,
    SilentMidTransfer,
};

// Samples the status line from the moment the close is asked for. The window must say that it
// closes at once (a signal first has to reach it, within a turn of the loop) and from then on in
// every sample.
class ClosingTexts : public QObject
{
public:
    explicit ClosingTexts(QLabel* status)
        : mStatus(status)
    {
        connect(&mTimer, &QTimer::timeout, this, &ClosingTexts::Sample);
        mTimer.start(10);
    }
    void CloseAsked() { mSinceAsked.start(); }
    // Also once the close has ended: a close that never waits serves no timer.
    void Sample()
    {
        if (!mSinceAsked.isValid()) {
            return;
        }
        const QString text = mStatus->text();
        const bool closing = text.contains(QStringLiteral("Closing"));
        if (closing && mFirstSaidMs < 0) {
            mFirstSaidMs = mSinceAsked.elapsed();
        }
        if (!closing) {
            (mFirstSaidMs < 0 ? mBefore : mAfter) << text;
        }
    }
    // Empty when the window said so within maxLateMs of the request and never said otherwise after.
    QString Mismatch(qint64 maxLateMs) const
    {
        if (mFirstSaidMs < 0) {
            return QStringLiteral("never said; said: ") + mBefore.join(QLatin1Char('|'));
        }
        if (mFirstSaidMs > maxLateMs) {
            return QStringLiteral("said after %1 ms").arg(mFirstSaidMs);
        }
        return mAfter.join(QLatin1Char('|'));
    }

private:
    QLabel* mStatus;
    QTimer mTimer;
    QElapsedTimer mSinceAsked;
    qint64 mFirstSaidMs = -1;
    QStringList mBefore;
    QStringList mAfter;
};

} // namespace

Q_DECLARE_METATYPE(DeviceAtClose)
Q_DECLARE_METATYPE(CloseBy)

class TestClose : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void closeMidTransferOnASlowLineFreesTheDevice_data();
    void closeMidTransferOnASlowLineFreesTheDevice();
    void closeWithTheDeviceGoneOrSilent_data();
    void closeWithTheDeviceGoneOrSilent();
    void closeAfterTheCommitDeclinedOnASilentDevice_data();
    void closeAfterTheCommitDeclinedOnASilentDevice();

private:
    QTemporaryDir mFolder;

    QString Image(int size)
    {
        QFile file(mFolder.filePath(QStringLiteral("image.orvs")));
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) {
            bytes[i] = char((uint32_t(i) * 7919U + uint32_t(i) / 13U) & 0xFFU);
        }
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
            return {};
        }
        return file.fileName();
    }

    devsim::DeviceOptions Options(const std::string& serial)
    {
        const devsim::ModelInfo* model = FindModel([](const devsim::ModelInfo& m) {
            return CProductFeatures::canUpdateOverUSB(m.boardId) && m.enetd;
        });
        return OptionsFor(model, serial);
    }
};

void TestClose::closeMidTransferOnASlowLineFreesTheDevice_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("Close box") << false;
    QTest::newRow("SIGTERM") << true;
}

void TestClose::closeMidTransferOnASlowLineFreesTheDevice()
{
    QFETCH(bool, bySignal);
    QVERIFY(mFolder.isValid());
    const QString image = Image(200000);
    QVERIFY(!image.isEmpty());
    MainWindow& w = Connected(Options("SN-SLOW-LINE"));
    Device().setThrottled(true, kSlowLineBaud);
    DialogAnswerer answerer;
    answerer.fileToChoose = image;
    Access::withPanel(w, [](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUpdatePushButton->isEnabled(), 30000);
        ui->mUpdatePushButton->click();
    });
    // Once the first data packets are on the line.
    QVERIFY(QTest::qWaitFor(
        [&w] { return Access::engine(w)->GetProgress() > 0.0F || !Access::firmwareStage(w)->isRunning(); },
        120000));
    QVERIFY(Access::firmwareStage(w)->isRunning());

    DebugLineCapture debug;
    if (bySignal) {
        QVERIFY(CloseOnTerminationSignals(w));
        QCOMPARE(::raise(SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&w] { return !w.isVisible(); }, 60000));
    } else {
        w.close();
    }
    for (QThread* worker : Access::workers(w)) {
        QVERIFY(!worker->isRunning());
    }
    mWindow.reset();
    // The transfer's worker stopped within the close's bound (on this line the packet being written
    // when the close comes goes out first, which may take seconds).
    QCOMPARE(debug.linesWith({"the program ends without it"}), QStringList());

    // Nothing is left for a later run: the device is free now.
    QCOMPARE(Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList(), QStringList());
    QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
    QCOMPARE(Device().value(kUpdateState)->toInt(), kUpdateFailed);
    QVERIFY(!Device().files().empty());
    QCOMPARE(Device().files().back().senderError, std::string("User Quit"));
}

void TestClose::closeWithTheDeviceGoneOrSilent_data()
{
    QTest::addColumn<bool>("bySignal");
    // Pulled out once the close has begun, during a transfer over a slow line; silent (framed
    // requests unanswered) while it verifies the image; or silent altogether (Kermit
    // acknowledgements too) from the middle of a transfer, which the close then cuts short.
    QTest::addColumn<DeviceAtClose>("device");
    QTest::newRow("pulled out during the close, Close box") << false << DeviceAtClose::PulledOut;
    QTest::newRow("pulled out during the close, SIGTERM") << true << DeviceAtClose::PulledOut;
    QTest::newRow("silent since the verification, Close box")
        << false << DeviceAtClose::SilentSinceVerification;
    QTest::newRow("silent since the verification, SIGTERM") << true << DeviceAtClose::SilentSinceVerification;
    QTest::newRow("silent from the middle of the transfer, Close box")
        << false << DeviceAtClose::SilentMidTransfer;
    QTest::newRow("silent from the middle of the transfer, SIGTERM")
        << true << DeviceAtClose::SilentMidTransfer;
}

void TestClose::closeWithTheDeviceGoneOrSilent()
{
    QFETCH(bool, bySignal);
    QFETCH(DeviceAtClose, device);
    const bool verifying = device == DeviceAtClose::SilentSinceVerification;
    QVERIFY(mFolder.isValid());
    const QString image = Image(verifying ? 3000 : 200000);
    QVERIFY(!image.isEmpty());
    const QString serial =
        device == DeviceAtClose::PulledOut ? QStringLiteral("SN-GONE") : QStringLiteral("SN-SILENT");
    devsim::DeviceOptions options = Options(serial.toStdString());
    options.update.staysVerifying = verifying;
    MainWindow& w = Connected(options);
    const int port = mDevices.back().port;
    if (device == DeviceAtClose::PulledOut) {
        Device().setThrottled(true, kSlowLineBaud);
    } else if (device == DeviceAtClose::SilentMidTransfer) {
        // A transfer of seconds, so that the close comes in its middle.
        Device().setThrottled(true);
    }
    DialogAnswerer answerer;
    answerer.fileToChoose = image;
    QLabel* progress = nullptr;
    Access::withPanel(w, [&progress](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUpdatePushButton->isEnabled(), 30000);
        progress = ui->mUpdateProgressMessageLabel;
        ui->mUpdatePushButton->click();
    });
    if (verifying) {
        QVERIFY(QTest::qWaitFor(
            [progress] { return progress->text() == QStringLiteral("Verifying firmware image"); }, 120000));
        Device().addFault({devsim::FaultKind::Silence, "", -1});
    } else {
        QVERIFY(QTest::qWaitFor(
            [&w] {
                return Access::engine(w)->GetProgress() > 0.0F || !Access::firmwareStage(w)->isRunning();
            },
            120000));
    }
    QVERIFY(Access::firmwareStage(w)->isRunning());
    if (device == DeviceAtClose::SilentMidTransfer) {
        // Silent for good: nothing heard for longer than a device that only fell behind would be.
        Device().setMuted(true);
        const CSerialIF* line = Access::engine(w)->GetSerialIF();
        QVERIFY(QTest::qWaitFor(
            [line] { return line->MsSinceLastReceived() > MainWindow::kQuietBeforeCloseMs; }, 60000));
        QVERIFY(Access::firmwareStage(w)->Sending());
    }

    // The device is pulled out once the close has begun, from a thread of its own: the close's
    // own thread is the one looked at.
    std::atomic<bool> testDone{false};
    std::thread puller;
    if (device == DeviceAtClose::PulledOut) {
        puller = std::thread([this, &w, &testDone, port] {
            while (!w.IsAppQuitting() && !testDone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!testDone) {
                mBed->unplug(port);
            }
        });
    }
    const auto joinPuller = qScopeGuard([&] {
        testDone = true;
        if (puller.joinable()) {
            puller.join();
        }
    });
    ClosingTexts said(Access::form(w).mGlobalStatusLabel);
    DebugLineCapture debug;
    QElapsedTimer clock;
    const qint64 gap = LongestEventLoopGap([&] {
        clock.start();
        said.CloseAsked();
        if (bySignal) {
            QVERIFY(CloseOnTerminationSignals(w));
            QCOMPARE(::raise(SIGTERM), 0);
            QVERIFY(QTest::qWaitFor([&w] { return !w.isVisible(); }, 120000));
        } else {
            w.close();
        }
    });
    const qint64 took = clock.elapsed();
    QVERIFY(!w.isVisible());
    for (QThread* worker : Access::workers(w)) {
        QVERIFY(!worker->isRunning());
    }
    const int releaseTries = debug.linesWith({"its claim is given back again"}).size();
    qDebug() << "The close took" << took << "ms, its longest turn" << gap << "ms," << releaseTries
             << "release tries again";
    QVERIFY2(gap <= kCloseGapMs, qPrintable(QString::number(gap)));
    said.Sample();
    QVERIFY2(said.Mismatch(kCloseGapMs).isEmpty(), qPrintable(said.Mismatch(kCloseGapMs)));
    const qint64 bound = device == DeviceAtClose::PulledOut ? kGoneDeviceCloseMs
                         : verifying ? MainWindow::kCloseReleaseBoundMs + MainWindow::kWorkerJoinMs
                                     : kSilentDeviceCloseMs;
    QVERIFY2(took <= bound, qPrintable(QString::number(took)));
    mWindow.reset();
    // The claim stays for the device's next connection.
    QCOMPARE(Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList(),
             QStringList{serial});
}

void TestClose::closeAfterTheCommitDeclinedOnASilentDevice_data()
{
    // How the window is closed soon after the decline; or not at all, the chain left to end.
    QTest::addColumn<CloseBy>("closeBy");
    QTest::newRow("Close box") << CloseBy::CloseBox;
    QTest::newRow("SIGTERM") << CloseBy::Signal;
    QTest::newRow("no close") << CloseBy::None;
}

// The device falls silent while the commit question is open; the user declines, and closes the
// window soon after, or leaves the chain to end. Neither the decline nor the close holds the window,
// the close says so from the first moment, and the device is given up at the close's bound.
void TestClose::closeAfterTheCommitDeclinedOnASilentDevice()
{
    QFETCH(CloseBy, closeBy);
    QVERIFY(mFolder.isValid());
    const QString image = Image(3000);
    QVERIFY(!image.isEmpty());
    MainWindow& w = Connected(Options("SN-DECLINED"));
    if (closeBy == CloseBy::Signal) {
        QVERIFY(CloseOnTerminationSignals(w));
    }
    constexpr int kCloseAfterDeclineMs = 300;
    ClosingTexts said(Access::form(w).mGlobalStatusLabel);
    QElapsedTimer sinceDecline;
    DialogAnswerer answerer;
    answerer.fileToChoose = image;
    answerer.answers[QStringLiteral("Confirm Update")] = QMessageBox::Cancel;
    answerer.whileOpen[QStringLiteral("Confirm Update")] = [this, &w, &said, &sinceDecline, closeBy] {
        Device().setMuted(true);
        sinceDecline.start();
        if (closeBy == CloseBy::None) {
            return;
        }
        QTimer::singleShot(kCloseAfterDeclineMs, &w, [&w, &said, closeBy] {
            said.CloseAsked();
            if (closeBy == CloseBy::Signal) {
                ::raise(SIGTERM);
            } else {
                w.close();
            }
        });
    };
    DebugLineCapture debug;
    // From the press on: the decline's handler runs inside the wait for the question.
    const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([&w, &answerer, closeBy] {
        PressUpdate(w);
        QVERIFY(QTest::qWaitFor([&answerer] { return answerer.sawTitle(QStringLiteral("Confirm Update")); },
                                120000));
        if (closeBy == CloseBy::None) {
            QVERIFY(QTest::qWaitFor([&w] { return ChainIdle(w); }, 120000));
        } else {
            QVERIFY(QTest::qWaitFor([&w] { return !w.isVisible(); }, 120000));
        }
    });
    const qint64 took = sinceDecline.elapsed() - kCloseAfterDeclineMs;
    qDebug() << "Ended" << took << "ms after the close was asked for; the longest turn from the decline on"
             << gap.ms << "ms with" << gap.timeOuts << "time-outs";
    QVERIFY2(gap.ms <= kDeclineGapMs, qPrintable(QString::number(gap.ms)));
    if (closeBy != CloseBy::None) {
        QVERIFY(!w.isVisible());
        for (QThread* worker : Access::workers(w)) {
            QVERIFY(!worker->isRunning());
        }
        said.Sample();
        QVERIFY2(said.Mismatch(kCloseGapMs).isEmpty(), qPrintable(said.Mismatch(kCloseGapMs)));
        QVERIFY2(took <= kSilentDeviceCloseMs, qPrintable(QString::number(took)));
        QCOMPARE(debug.linesWith({"did not stop"}), QStringList());
    }
    mWindow.reset();
    // The claim stays for the device's next connection.
    QCOMPARE(Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList(),
             QStringList{QStringLiteral("SN-DECLINED")});
}

ORV_APP_TEST_MAIN(TestClose)
#include "tst_close.moc"
