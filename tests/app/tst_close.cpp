// Closing the window while a firmware image goes to the device over a slow line: the transfer is
// cancelled, the device's Kermit receiver takes the cancel whatever it had acknowledged, and the
// claim goes back to the device (upload request 0, update state failed) before the window is gone.
#include "AppTestSupport.h"

#include "CloseOnSignal.h"
#include "DebugLineCapture.h"
#include "ParamDefaults.h"
#include "product_features.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>

using Access = MainWindowTestAccess;

namespace {

constexpr uint32_t kUpdateState = devsim::ids::kUpdateState;
constexpr uint32_t kUploadRequest = devsim::ids::kUploadRequest;
constexpr uint32_t kUpdateFailed = 8;
// A slow line: one packet of the image takes seconds, longer than the cancel waits for its
// acknowledgement.
constexpr int kSlowLineBaud = 12000;

} // namespace

class TestClose : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void closeMidTransferOnASlowLineFreesTheDevice_data();
    void closeMidTransferOnASlowLineFreesTheDevice();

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

ORV_APP_TEST_MAIN(TestClose)
#include "tst_close.moc"
