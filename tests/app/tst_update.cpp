// The firmware update against a simulated device on the USB test bed: the whole road (claim,
// transfer, verification, commit, reboot, reconnection), the texts of its failures, the refusals
// before the chain starts, a device that vanishes during the update, and the link held by the
// update against scans and the user-interface thread.
#include "AppTestSupport.h"

#include "DebugLineCapture.h"
#include "ParamDefaults.h"
#include "RunMode.h"
#include "product_features.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Access = MainWindowTestAccess;

namespace {

constexpr uint32_t kUpdateState = devsim::ids::kUpdateState;
constexpr uint32_t kUploadRequest = devsim::ids::kUploadRequest;

QString StatusLine(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel->text();
}

QString ProgressMessage(MainWindow& w)
{
    QString text;
    Access::withPanel(w, [&text](auto* ui) { text = ui->mUpdateProgressMessageLabel->text(); });
    return text;
}

// The values the program wrote to one parameter, in order.
std::vector<uint32_t> ValuesWritten(const std::vector<devsim::WriteRecord>& writes, uint32_t id)
{
    std::vector<uint32_t> values;
    for (const devsim::WriteRecord& r : writes) {
        if (r.key.isNumber() && r.key.number() == id && r.accepted) {
            values.push_back(r.value.toInt());
        }
    }
    return values;
}

bool ChainIdle(MainWindow& w)
{
    return !Access::updateInProgress(w) && !Access::updateChainRunning(w);
}

} // namespace

class TestUpdate : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeUpdate();
    void failureTexts_data();
    void failureTexts();
    void refusalsBeforeTheChain_data();
    void refusalsBeforeTheChain();
    void deviceVanishesDuringTheTransfer();
    void shutdownDuringTheTransferJoinsTheStage();
    void scanAskedForBeforeTheFirstStageIsHeld();
    void openWebPageDuringTheTransferIsRefused();

private:
    QTemporaryDir mFolder;
    QString mImage;
    QByteArray mImageBytes;

    // A file of `size` bytes in the test's folder.
    QString Image(const QString& name, int size, QByteArray* content = nullptr)
    {
        QFile file(mFolder.filePath(name));
        QByteArray bytes;
        for (int i = 0; i < size; ++i) {
            bytes.append(char((i * 7919 + i / 13) & 0xFF));
        }
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
            return {};
        }
        if (content) {
            *content = bytes;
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
    void PressUpdate(MainWindow& w)
    {
        Access::withPanel(w, [](auto* ui) {
            QTRY_VERIFY(ui->mUpdatePushButton->isEnabled());
            ui->mUpdatePushButton->click();
        });
    }
};

void TestUpdate::initTestCase()
{
    QVERIFY(mFolder.isValid());
    mImage = mFolder.filePath(QStringLiteral("image.orvs"));
    for (int i = 0; i < 3000; ++i) {
        mImageBytes.append(char((i * 7 + 3) & 0xFF));
    }
    QFile file(mImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(mImageBytes);
}

void TestUpdate::init()
{
    SetUpBed();
}

void TestUpdate::cleanup()
{
    TearDownBed();
}

void TestUpdate::wholeUpdate()
{
    MainWindow& w = Connected(Options("SN-UPDATE"));
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    const size_t mark = Device().writes().size();
    PressUpdate(w);
    QVERIFY(Access::updateChainRunning(w));
    QVERIFY(!Access::form(w).mGlobalDeviceComboBox->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);

    QCOMPARE(Access::updateErrorCode(w), 0);
    QCOMPARE(ProgressMessage(w), QStringLiteral("Update Succeeded"));
    QVERIFY(answerer.textOf(QStringLiteral("Software Update Confirmation"))
                .contains(QStringLiteral(" with image.orvs?\n\nThe update can take up to three minutes")));
    QCOMPARE(answerer.textOf(QStringLiteral("Confirm Update")), QStringLiteral("Commit Uploaded File?"));
    QVERIFY(std::any_of(answerer.seen.begin(), answerer.seen.end(), [](const DialogAnswerer::Seen& s) {
        return s.text.startsWith(QStringLiteral("The ")) &&
               s.text.endsWith(QStringLiteral(" must now reboot."));
    }));
    QCOMPARE(Access::firmwarePath(w), mFolder.path());

    const std::vector<devsim::ReceivedFile> files = Device().files();
    QCOMPARE(files.size(), size_t(1));
    QVERIFY(files[0].complete);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(files[0].content.data()),
                        qsizetype(files[0].content.size())),
             mImageBytes);
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QCOMPARE(ValuesWritten(writes, kUpdateState), (std::vector<uint32_t>{1, 2, 3, 5, 6, 7}));
    QCOMPARE(ValuesWritten(writes, kUploadRequest), std::vector<uint32_t>{1});
    std::string version;
    Device().withCore([&version](devsim::DeviceCore& core) { version = core.firmwareVersion(); });
    QCOMPARE(version, std::string("3.2.0.1"));

    QVERIFY(WaitConnected(w, QStringLiteral("SN-UPDATE")));
    QTRY_VERIFY(Access::statusTimer(w)->isActive());
    QVERIFY(!Access::updateTimer(w)->isActive());
    Access::withPanel(w, [](auto* ui) {
        QCOMPARE(ui->mUpdateProgressProgressBar->value(), 0);
        QTRY_COMPARE(ui->mUpdateCurrVersionLineEdit->text(), QStringLiteral("3.2.0.1"));
    });
}

void TestUpdate::failureTexts_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rebooted");
    QTest::newRow("image for another product") << 0 << "Firmware image is for a different product" << false;
    QTest::newRow("commit failed on the device") << 1 << "Image commit failed" << false;
    QTest::newRow("commit never finishes") << 2 << "Image commit failed" << false;
    QTest::newRow("commit declined") << 3 << "Update aborted" << false;
    QTest::newRow("device never back") << 4 << "Could not reconnect with module" << true;
}

void TestUpdate::failureTexts()
{
    QFETCH(int, fault);
    QFETCH(QString, text);
    QFETCH(bool, rebooted);
    devsim::DeviceOptions options = Options("SN-FAIL");
    switch (fault) {
    case 0:
        options.update.verificationResult = 2;
        break;
    case 1:
        options.update.commitFinalState = 4;
        break;
    case 2:
        options.update.commitDurationMs = 600000;
        break;
    case 4:
        options.update.rebootDelayMs = 600000;
        break;
    }
    MainWindow& w = Connected(options);
    Access::firmwareStage(w)->mCommitTimeoutMs = 3000;
    Access::reconnectStage(w)->mRebootTimeoutMs = 4000;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    if (fault == 3) {
        answerer.answers[QStringLiteral("Confirm Update")] = QMessageBox::Cancel;
    }
    const size_t mark = Device().writes().size();
    // The device's own panel: once a device that never came back is given up, the scan that
    // follows shows the fallback panel.
    QLabel* progress = nullptr;
    Access::withPanel(w, [&progress](auto* ui) { progress = ui->mUpdateProgressMessageLabel; });
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);

    const QString expected = QStringLiteral("Update Failed: ") + text;
    QCOMPARE(progress->text(), expected);
    if (!rebooted) {
        QCOMPARE(StatusLine(w), expected);
    }
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    const std::vector<uint32_t> states = ValuesWritten(writes, kUpdateState);
    QVERIFY(!states.empty());
    if (rebooted) {
        QCOMPARE(states.back(), 7U);
        QVERIFY(Access::uploadReleasePending(w));
    } else {
        QCOMPARE(states.back(), 8U);
        QVERIFY(std::find(states.begin(), states.end(), 6U) == states.end());
        QCOMPARE(ValuesWritten(writes, kUploadRequest).back(), 0U);
        QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
    }
    QTRY_VERIFY(Access::statusTimer(w)->isActive());
    QVERIFY(Access::form(w).mGlobalDeviceComboBox->isEnabled() || rebooted);
}

void TestUpdate::refusalsBeforeTheChain_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<std::vector<uint32_t>>("states");
    QTest::addColumn<std::vector<uint32_t>>("requests");
    QTest::newRow("claimed by another system") << 0 << "Another system is already updating the device." << 1
                                               << std::vector<uint32_t>{} << std::vector<uint32_t>{};
    QTest::newRow("no upload space") << 1 << "Device upload space unavailable." << 1
                                     << std::vector<uint32_t>{} << std::vector<uint32_t>{1};
    QTest::newRow("no upload location") << 2 << "Could not get upload location." << 1
                                        << std::vector<uint32_t>{8} << std::vector<uint32_t>{1, 0};
    QTest::newRow("file dialog cancelled")
        << 3 << "" << 14 << std::vector<uint32_t>{1, 8} << std::vector<uint32_t>{1, 0};
    QTest::newRow("confirmation declined")
        << 4 << "" << 14 << std::vector<uint32_t>{1, 8} << std::vector<uint32_t>{1, 0};
}

void TestUpdate::refusalsBeforeTheChain()
{
    QFETCH(int, fault);
    QFETCH(QString, status);
    QFETCH(int, code);
    QFETCH(std::vector<uint32_t>, states);
    QFETCH(std::vector<uint32_t>, requests);
    devsim::DeviceOptions options = Options("SN-REFUSE");
    options.update.claimedByOther = fault == 0;
    options.update.uploadAvailable = fault != 1;
    if (fault == 2) {
        options.update.uploadLocation = std::string("/");
    }
    MainWindow& w = Connected(options);
    DialogAnswerer answerer;
    answerer.fileToChoose = fault == 3 ? QString() : mImage;
    if (fault == 4) {
        answerer.answers[QStringLiteral("Software Update Confirmation")] = QMessageBox::Cancel;
    }
    const size_t mark = Device().writes().size();
    PressUpdate(w);
    QVERIFY(ChainIdle(w));
    QCOMPARE(Access::updateErrorCode(w), code);
    if (!status.isEmpty()) {
        QCOMPARE(StatusLine(w), status);
    }
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QCOMPARE(ValuesWritten(writes, kUpdateState), states);
    QCOMPARE(ValuesWritten(writes, kUploadRequest), requests);
    QVERIFY(Device().files().empty());
}

// The device goes in the middle of the transfer: the update fails without waiting for it, the
// removal is held until the chain has ended, and when the device is back its held upload request
// is given back.
void TestUpdate::deviceVanishesDuringTheTransfer()
{
    MainWindow& w = Connected(Options("SN-GONE"));
    Device().addFault({devsim::FaultKind::HangUpMidTransfer, "", 1, "", {}, 0, 3});
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 120000);
    QCOMPARE(ProgressMessage(w), QStringLiteral("Update Failed: File transfer failed"));
    QVERIFY(Access::uploadReleasePending(w));
    QCOMPARE(Device().value(kUploadRequest)->toInt(), 1U);

    const size_t mark = Device().writes().size();
    QVERIFY(Device().comeBack());
    QVERIFY(mBed->replug(mDevices.back().port));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-GONE")));
    QTRY_VERIFY(!Access::uploadReleasePending(w));
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QCOMPARE(ValuesWritten(writes, kUpdateState), std::vector<uint32_t>{8});
    QCOMPARE(ValuesWritten(writes, kUploadRequest), std::vector<uint32_t>{0});
}

// Closing the window cancels the transfer through the quit flag; the stage ends on its own within
// the join bound (its failed-state write after the cancel waits for no answer), so the join never
// terminates it, and the chain starts no further stage.
void TestUpdate::shutdownDuringTheTransferJoinsTheStage()
{
    const QString large = Image(QStringLiteral("large.orvs"), 200000);
    QVERIFY(!large.isEmpty());
    MainWindow& w = Connected(Options("SN-QUIT"));
    Device().setThrottled(true);
    DialogAnswerer answerer;
    answerer.fileToChoose = large;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(Access::engine(w)->GetProgress() > 0.0F, 60000);
    QVERIFY(Access::firmwareStage(w)->isRunning());

    DebugLineCapture debug;
    w.close();
    for (QThread* worker : Access::workers(w)) {
        QVERIFY(!worker->isRunning());
    }
    QCOMPARE(debug.linesWith({"did not stop"}), QStringList());
    QVERIFY(!Access::reconnectStage(w)->isRunning());
    QVERIFY(Device().files().empty() || !Device().files().back().complete);
    mWindow.reset();
}

// A Refresh while the update's confirmation is open, after the claim and before any stage: the
// scan waits for the end of the chain and then runs.
void TestUpdate::scanAskedForBeforeTheFirstStageIsHeld()
{
    MainWindow& w = Connected(Options("SN-HELD"));
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    bool scanRan = true;
    answerer.whileOpen[QStringLiteral("Software Update Confirmation")] = [&w, &scanRan] {
        Access::refresh(w);
        scanRan = Access::discoverThread(w)->isRunning();
    };
    PressUpdate(w);
    QVERIFY(answerer.sawTitle(QStringLiteral("Software Update Confirmation")));
    QVERIFY(!scanRan);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    QCOMPARE(Access::updateErrorCode(w), 0);
    QCOMPARE(ProgressMessage(w), QStringLiteral("Update Succeeded"));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-HELD")));
}

// Open Web Page while the first stage transfers the image: refused on the status line, without
// a request of the user-interface thread in the transfer; the image arrives whole.
void TestUpdate::openWebPageDuringTheTransferIsRefused()
{
    QByteArray bytes;
    const QString image = Image(QStringLiteral("web.orvs"), 60000, &bytes);
    QVERIFY(!image.isEmpty());
    MainWindow& w = Connected(Options("SN-WEB"));
    Device().setThrottled(true);
    DialogAnswerer answerer;
    answerer.fileToChoose = image;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(Access::engine(w)->GetProgress() > 0.0F, 60000);
    QVERIFY(Access::firmwareStage(w)->isRunning());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    Access::withPanel(w, [](auto* ui) { ui->mOpenWebPagePushButton->click(); });
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(StatusLine(w), QStringLiteral("Open Web Page disabled during firmware update."));
    QVERIFY(catcher.urls.isEmpty());
    QVERIFY(!answerer.sawTitle(QStringLiteral("Incomplete LAN Configuration")));
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    QCOMPARE(Access::updateErrorCode(w), 0);
    const std::vector<devsim::ReceivedFile> files = Device().files();
    QCOMPARE(files.size(), size_t(1));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(files[0].content.data()),
                        qsizetype(files[0].content.size())),
             bytes);
}

ORV_APP_TEST_MAIN(TestUpdate)
#include "tst_update.moc"
