// Closing the window during a firmware update. Over a slow line: the transfer is cancelled, the
// device's Kermit receiver takes the cancel whatever it had acknowledged, and the claim goes back to
// the device (upload request 0, update state failed) before the window is gone. With the device
// pulled out during the close, or silent: the close ends within its bounds, and the window keeps
// repainting and says that it is closing meanwhile.
#include "AppTestSupport.h"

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

} // namespace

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
    // The device falls silent while it verifies the image; otherwise it is pulled out during the
    // close of a transfer over a slow line.
    QTest::addColumn<bool>("silent");
    QTest::newRow("pulled out during the close, Close box") << false << false;
    QTest::newRow("pulled out during the close, SIGTERM") << true << false;
    QTest::newRow("silent since the verification, Close box") << false << true;
    QTest::newRow("silent since the verification, SIGTERM") << true << true;
}

void TestClose::closeWithTheDeviceGoneOrSilent()
{
    QFETCH(bool, bySignal);
    QFETCH(bool, silent);
    QVERIFY(mFolder.isValid());
    const QString image = Image(silent ? 3000 : 200000);
    QVERIFY(!image.isEmpty());
    devsim::DeviceOptions options = Options(silent ? "SN-SILENT" : "SN-GONE");
    options.update.staysVerifying = silent;
    MainWindow& w = Connected(options);
    const int port = mDevices.back().port;
    if (!silent) {
        Device().setThrottled(true, kSlowLineBaud);
    }
    DialogAnswerer answerer;
    answerer.fileToChoose = image;
    QLabel* progress = nullptr;
    Access::withPanel(w, [&progress](auto* ui) {
        QTRY_VERIFY_WITH_TIMEOUT(ui->mUpdatePushButton->isEnabled(), 30000);
        progress = ui->mUpdateProgressMessageLabel;
        ui->mUpdatePushButton->click();
    });
    if (silent) {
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

    // The device is pulled out once the close has begun, from a thread of its own: the close's
    // own thread is the one looked at.
    std::atomic<bool> testDone{false};
    std::thread puller;
    if (!silent) {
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
    QStringList saidWhileClosing;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&w, &saidWhileClosing] {
        if (w.IsAppQuitting()) {
            saidWhileClosing << Access::form(w).mGlobalStatusLabel->text();
        }
    });
    sampler.start(10);
    DebugLineCapture debug;
    QElapsedTimer clock;
    const qint64 gap = LongestEventLoopGap([&] {
        clock.start();
        if (bySignal) {
            QVERIFY(CloseOnTerminationSignals(w));
            QCOMPARE(::raise(SIGTERM), 0);
            QVERIFY(QTest::qWaitFor([&w] { return !w.isVisible(); }, 120000));
        } else {
            w.close();
        }
    });
    const qint64 took = clock.elapsed();
    sampler.stop();
    QVERIFY(!w.isVisible());
    for (QThread* worker : Access::workers(w)) {
        QVERIFY(!worker->isRunning());
    }
    const int releaseTries = debug.linesWith({"its claim is given back again"}).size();
    qDebug() << "The close took" << took << "ms, its longest turn" << gap << "ms," << releaseTries
             << "release tries again";
    QVERIFY2(gap <= kCloseGapMs, qPrintable(QString::number(gap)));
    QVERIFY2(!saidWhileClosing.filter(QStringLiteral("Closing")).isEmpty(),
             qPrintable(saidWhileClosing.join(QLatin1Char('|'))));
    const qint64 bound =
        silent ? MainWindow::kCloseReleaseBoundMs + MainWindow::kWorkerJoinMs : kGoneDeviceCloseMs;
    QVERIFY2(took <= bound, qPrintable(QString::number(took)));
    mWindow.reset();
    // The claim stays for the device's next connection.
    QCOMPARE(Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList(),
             QStringList{silent ? QStringLiteral("SN-SILENT") : QStringLiteral("SN-GONE")});
}

ORV_APP_TEST_MAIN(TestClose)
#include "tst_close.moc"
