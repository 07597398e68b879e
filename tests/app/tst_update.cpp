// The firmware update against a simulated device on the USB test bed: the whole road (claim,
// transfer, verification, commit, reboot, reconnection), the texts of its failures, the refusals
// before the chain starts, a device that vanishes during the update, and the link held by the
// update against scans and the user-interface thread.
#include "UpdateTestSupport.h"

#include "CloseOnSignal.h"
#include "DebugLineCapture.h"
#include "ParamDefaults.h"
#include "RunMode.h"
#include "product_features.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using Access = MainWindowTestAccess;

namespace {

constexpr uint32_t kUpdateState = devsim::ids::kUpdateState;
constexpr uint32_t kUploadRequest = devsim::ids::kUploadRequest;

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

// Chooses the listed device of that serial number as the user does.
bool ChooseDevice(MainWindow& w, const QString& serial)
{
    QComboBox* list = Access::form(w).mGlobalDeviceComboBox;
    const auto index = [list, &serial] {
        for (int i = 0; i < list->count(); ++i) {
            if (list->itemText(i).endsWith(serial)) {
                return i;
            }
        }
        return -1;
    };
    if (!QTest::qWaitFor([&] { return index() >= 0 && list->isEnabled(); }, 60000)) {
        return false;
    }
    const int i = index();
    list->setCurrentIndex(i);
    emit list->activated(i);
    return WaitConnected(w, serial);
}

const QString kFileDialogTitle = QStringLiteral("Upload a file");
// The start of the texts that replace "Update Failed: <code's text>" where more is known.
const QString kNotRestarted = QStringLiteral("the device did not restart");
const QString kMayHaveTaken = QStringLiteral("The device may have taken the new image");
const QString kStillCommitting = QStringLiteral("The device was still committing the new image");
const QString kNotSeenAgain = QStringLiteral("the device was not seen again");
const QString kNotAnswered = QStringLiteral("Update Failed: the device did not answer");
const QString kSucceeded = QStringLiteral("Update Succeeded: the device now runs firmware version 3.2.0.1.");

} // namespace

class TestUpdate : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeUpdate_data();
    void wholeUpdate();
    void failureTexts_data();
    void failureTexts();
    void refusalsBeforeTheChain_data();
    void refusalsBeforeTheChain();
    void deviceVanishesDuringTheTransfer_data();
    void deviceVanishesDuringTheTransfer();
    void shutdownDuringTheTransferJoinsTheStage_data();
    void shutdownDuringTheTransferJoinsTheStage();
    void signalWithTheCommitConfirmationOpen();
    void scanAskedForBeforeTheFirstStageIsHeld();
    void openWebPageDuringTheTransferIsRefused();
    void deviceBackLateWithNewFirmware_data();
    void deviceBackLateWithNewFirmware();
    void captionShowsDeviceTextAsTyped();
    void recordKeptWhenCopiesChangeItAtOnce_data();
    void recordKeptWhenCopiesChangeItAtOnce();
    void signalDuringTheFirstScanEndsTheProgram_data();
    void signalDuringTheFirstScanEndsTheProgram();
    void anotherDeviceComesAndGoesDuringTheRestartWait();
    void deviceNeverBackLeavesNoDeviceShown();
    void deviceBackOnItsEarlierVersion();
    void commitWhileAnotherCopyHoldsTheRecord_data();
    void commitWhileAnotherCopyHoldsTheRecord();
    void deviceGoneWhileTheConfirmationIsOpen();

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
            bytes.append(char((uint32_t(i) * 7919U + uint32_t(i) / 13U) & 0xFFU));
        }
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
            return {};
        }
        if (content) {
            *content = bytes;
        }
        return file.fileName();
    }

    // Starts the update of the connected device over a throttled line; true once the first stage
    // is transferring the image.
    bool StartThrottledTransfer(MainWindow& w, DialogAnswerer& answerer, const QString& image)
    {
        Device().setThrottled(true);
        answerer.fileToChoose = image;
        PressUpdate(w);
        return TransferShowsProgress(w);
    }

    // True once the device has been handed over to Kermit and the transfer shows progress (from
    // its first packet on). A transfer that ends first is said with the status it left.
    bool TransferShowsProgress(MainWindow& w)
    {
        const auto handedOver = [this] {
            const std::vector<std::string> commands = Device().commands();
            return std::find(commands.begin(), commands.end(), "EDTM") != commands.end();
        };
        if (!QTest::qWaitFor(handedOver, 60000)) {
            qWarning("The device was never handed over to Kermit; status: %s", qPrintable(StatusLine(w)));
            return false;
        }
        const auto progress = [&w] { return Access::engine(w)->GetProgress() > 0.0F; };
        // Either way it is said below.
        (void)QTest::qWaitFor([&] { return progress() || !Access::firmwareStage(w)->isRunning(); }, 60000);
        if (progress() && Access::firmwareStage(w)->isRunning()) {
            return true;
        }
        qWarning("The transfer shows no progress; the stage is %s; status: %s",
                 Access::firmwareStage(w)->isRunning() ? "running" : "over", qPrintable(StatusLine(w)));
        return false;
    }

    devsim::DeviceOptions Options(const std::string& serial) { return UpdatableOptions(serial); }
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

void TestUpdate::wholeUpdate_data()
{
    // The commit progress the device reports at the end of its commit.
    QTest::addColumn<uint32_t>("commitProgressEnd");
    // After the update, another attempt that ends at the file dialog with its failed state refused.
    QTest::addColumn<bool>("secondAttempt");
    // The answers to the rebooting state and the reboot come 400 ms late, and a Refresh and a
    // power-on message arrive as the reconnection stage starts.
    QTest::addColumn<bool>("lateRebootAnswers");
    QTest::newRow("percent") << 100U << false << false;
    QTest::newRow("device reports beyond 100") << 4294967295U << false << false;
    QTest::newRow("then an attempt cut short") << 100U << true << false;
    QTest::newRow("late reboot answers, Refresh and power-on meanwhile") << 100U << false << true;
}

void TestUpdate::wholeUpdate()
{
    QFETCH(uint32_t, commitProgressEnd);
    QFETCH(bool, secondAttempt);
    QFETCH(bool, lateRebootAnswers);
    devsim::DeviceOptions options = Options("SN-UPDATE");
    options.update.commitProgressEnd = commitProgressEnd;
    options.update.commitDurationMs = 2000;
    MainWindow& w = Connected(options);
    QTimer reconnection;
    bool messagesSent = false;
    if (lateRebootAnswers) {
        // States 1, 2, 3, 5 and 6 answer at once; the rebooting state and the reboot late.
        Device().addFault({devsim::FaultKind::Delay, "PSID", 1, "", {}, 400, 0, kUpdateState, 5});
        Device().addFault({devsim::FaultKind::Delay, "PSID", 1, "", {}, 400, 0, devsim::ids::kReboot});
        connect(&reconnection, &QTimer::timeout, [&w, &messagesSent] {
            if (!messagesSent && ProgressMessage(w) == QStringLiteral("Reconnecting...")) {
                messagesSent = true;
                Access::refresh(w);
                Access::powerMessage(w, kIOMessageSystemWillPowerOn);
            }
        });
        reconnection.start(10);
    }
    // Every percentage the status line shows, sampled while the update runs.
    QList<int> percents;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&w, &percents] {
        static const QRegularExpression percent(QStringLiteral(": (-?\\d+)%$"));
        const QRegularExpressionMatch m = percent.match(StatusLine(w));
        if (m.hasMatch()) {
            percents.append(m.captured(1).toInt());
        }
    });
    sampler.start(20);
    // What the device's own panel shows while the device is away for its reboot.
    QStringList awayTexts;
    QTimer awaySampler;
    connect(&awaySampler, &QTimer::timeout, [&w, &awayTexts] {
        if (awayTexts.isEmpty() && ProgressMessage(w).startsWith(QStringLiteral("Rebooting the module...")) &&
            !Access::engine(w)->IsConnected() && Access::boardID(w) != CProductID::kUninitialisedBoardID) {
            Access::withPanel(w, [&awayTexts](auto* ui) {
                awayTexts << ui->mUpdateCurrVersionLineEdit->text() << ui->mImageLanStatusLabel->text();
            });
        }
    });
    awaySampler.start(20);
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    QString statusAtCommit;
    answerer.whileOpen[QStringLiteral("Confirm Update")] = [&w, &statusAtCommit] {
        statusAtCommit = StatusLine(w);
    };
    const size_t mark = Device().writes().size();
    PressUpdate(w);
    QVERIFY(Access::updateChainRunning(w));
    QVERIFY(!Access::form(w).mGlobalDeviceComboBox->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);

    QCOMPARE(Access::updateErrorCode(w), 0);
    QCOMPARE(ProgressMessage(w), kSucceeded);
    // The progress timer may have added the percentage by the time the confirmation opens.
    QVERIFY2(statusAtCommit.startsWith(QStringLiteral("Firmware image verified")),
             qPrintable(statusAtCommit));
    QCOMPARE(messagesSent, lateRebootAnswers);
    if (!lateRebootAnswers) {
        // Neither a version nor a link state the device did not report.
        QCOMPARE(awayTexts, (QStringList{QString(), QString()}));
    }
    QVERIFY(Access::fallbackProgressMessage(w) != QStringLiteral("Waiting for the device to restart"));
    QVERIFY(!percents.isEmpty());
    const auto outside =
        std::find_if(percents.begin(), percents.end(), [](int p) { return p < 0 || p > 100; });
    QVERIFY2(outside == percents.end(),
             qPrintable(QStringLiteral("shown: %1%").arg(outside == percents.end() ? 0 : *outside)));
    // The removal that followed the reboot the update asked for starts no scan: the device stays
    // connected and the outcome on the status line.
    if (!lateRebootAnswers) {
        QVERIFY(!w.ScanRunning());
    }
    // The scans the Refresh and the power-on asked for run once the stage waits or has ended; the
    // list is given back by a scan's completion, a turn after its thread has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
    QVERIFY(Access::engine(w)->IsConnected());
    QVERIFY(Access::form(w).mGlobalDeviceComboBox->isEnabled());
    QCOMPARE(StatusLine(w), kSucceeded);
    QVERIFY(!answerer.sawTitle(kErrorBoxTitle));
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
    QVERIFY(Access::pendingReleases(w).isEmpty());
    if (!secondAttempt) {
        return;
    }
    // The first update's start record is gone with its outcome: nothing of this attempt is taken
    // for a late end of that one.
    Device().addFault({devsim::FaultKind::Refuse, "PSID", 1, "UNSUPCMD", {}, 0, 0, kUpdateState, 1});
    answerer.fileToChoose.clear();
    const size_t second = Device().writes().size();
    PressUpdate(w);
    QVERIFY(ChainIdle(w));
    Access::refresh(w);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-UPDATE")));
    QTRY_VERIFY(w.ScanSettled());
    QVERIFY(!StatusLine(w).contains(QStringLiteral("now runs firmware version")));
    QCOMPARE(ValuesWritten(WritesSince(Device(), second), kUploadRequest), (std::vector<uint32_t>{1, 0}));
    QVERIFY(Access::pendingReleases(w).isEmpty());
}

void TestUpdate::failureTexts_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rebooted");
    // The last update state written; after an accepted commit never the failed state.
    QTest::addColumn<uint32_t>("lastState");
    QTest::newRow("image for another product")
        << 0 << "Firmware image is for a different product" << false << 8U;
    QTest::newRow("commit failed on the device") << 1 << "Image commit failed" << false << 8U;
    // It may still finish on the device: neither marked failed there nor told as failed, and an
    // update tried again at once writes nothing to it.
    QTest::newRow("commit never finishes") << 2 << kStillCommitting << false << 5U;
    QTest::newRow("commit declined") << 3 << "Update aborted" << false << 8U;
    QTest::newRow("device never back") << 4 << kNotSeenAgain << true << 7U;
    // One lost answer costs a try; lost on every try, the end says the device did not answer.
    QTest::newRow("answer to the transfer-done state lost on every try") << 5 << kNotAnswered << false << 8U;
    QTest::newRow("reboot refused") << 6 << "Could not reboot module" << false << 7U;
    QTest::newRow("rebooting state refused after the commit")
        << 7 << "Could not reboot module" << false << 6U;
    // The device stays on its port, and a scan during the wait finds it as it was: it is not back,
    // its claim goes back, and the next update can start.
    QTest::newRow("reboot ignored, a scan during the wait") << 8 << kNotRestarted << false << 7U;
    QTest::newRow("answer to the reboot lost and the device stays, Refresh during the wait")
        << 10 << kNotRestarted << false << 7U;
    // Nothing touched during the wait: the end of the wait looks for the device before it tells.
    QTest::newRow("reboot ignored, nothing touched during the wait") << 12 << kNotRestarted << false << 7U;
    QTest::newRow("answer to the reboot lost and the device stays, nothing touched")
        << 13 << kNotRestarted << false << 7U;
    // The commit request may have been taken: never marked failed, the request goes back, and the
    // text says what may have happened.
    QTest::newRow("answer to the commit request lost") << 9 << kMayHaveTaken << false << 3U;
    QTest::newRow("answer to the commit request damaged") << 11 << kMayHaveTaken << false << 3U;
}

void TestUpdate::failureTexts()
{
    QFETCH(int, fault);
    QFETCH(QString, text);
    QFETCH(bool, rebooted);
    QFETCH(uint32_t, lastState);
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
    case 8:
    case 12:
        options.update.ignoresReboot = true;
        break;
    }
    MainWindow& w = Connected(options);
    if (fault == 5) {
        // The second write of the update state is the one after the transfer: each of its tries.
        Device().addFault(
            {devsim::FaultKind::Silence, "PSID", CCmdEngine::kWriteTries, "", {}, 0, 0, kUpdateState, 1});
    } else if (fault == 6) {
        Device().addFault({devsim::FaultKind::Refuse, "PSID", 1, "UNSUPCMD", {}, 0, 0, devsim::ids::kReboot});
    } else if (fault == 9) {
        Device().addFault({devsim::FaultKind::Silence, "PSID", 1, "", {}, 0, 0, devsim::ids::kCommitRequest});
    } else if (fault == 10 || fault == 13) {
        // The device neither takes the reboot nor answers it.
        Device().addFault({devsim::FaultKind::Silence, "PSID", 1, "", {}, 0, 0, devsim::ids::kReboot});
    } else if (fault == 11) {
        // The device commits; the answer's CRC is wrong.
        Device().addFault({devsim::FaultKind::BadCrc, "PSID", 1, "", {}, 0, 0, devsim::ids::kCommitRequest});
    } else if (fault == 7) {
        // States 1, 2, 3, 5 and 6 pass; the rebooting state is refused.
        Device().addFault({devsim::FaultKind::Refuse, "PSID", 1, "UNSUPCMD", {}, 0, 0, kUpdateState, 5});
    }
    Access::firmwareStage(w)->mCommitTimeoutMs = fault == 11 ? 30000 : 3000;
    // Long enough for a scan during the wait; a device seen unchanged ends the wait below.
    const bool seenDuringWait = fault == 8 || fault == 10;
    Access::reconnectStage(w)->mRebootTimeoutMs = seenDuringWait ? 120000 : 30000;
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
    if (rebooted) {
        // A scan asked for while the device restarts finds nothing: the wait goes on in view.
        QTRY_VERIFY_WITH_TIMEOUT(progress->text().startsWith(QStringLiteral("Rebooting the module...")),
                                 60000);
        Access::refresh(w);
        QTRY_VERIFY_WITH_TIMEOUT(Access::boardID(w) == CProductID::kUninitialisedBoardID && w.ScanSettled(),
                                 25000);
        QVERIFY(StatusLine(w).startsWith(QStringLiteral("Rebooting the module...")));
        QTRY_COMPARE(Access::fallbackProgressMessage(w), QStringLiteral("Waiting for the device to restart"));
    }
    if (seenDuringWait) {
        // A Refresh while the stage waits: the scan connects the device as it was, which is no
        // return. The wait then ends.
        QTRY_VERIFY_WITH_TIMEOUT(progress->text().startsWith(QStringLiteral("Rebooting the module...")),
                                 60000);
        Access::refresh(w);
        QTRY_VERIFY_WITH_TIMEOUT(Access::updatedDeviceSeenUnchanged(w), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
        QVERIFY(Access::updateInProgress(w));
        Access::reconnectStage(w)->mRebootTimeoutMs = 0;
    }
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);

    const bool partial = text == kNotRestarted || text == kMayHaveTaken || text == kStillCommitting ||
                         text == kNotSeenAgain || text == kNotAnswered;
    const QString expected = partial ? text : QStringLiteral("Update Failed: ") + text;
    const auto matches = [partial, &expected](const QString& shown) {
        return partial ? shown.contains(expected) : shown == expected;
    };
    const QString shown = rebooted ? Access::fallbackProgressMessage(w) : progress->text();
    QVERIFY2(matches(shown), qPrintable(shown));
    QVERIFY2(matches(StatusLine(w)), qPrintable(StatusLine(w)));
    QTRY_VERIFY(matches(answerer.textOf(kErrorBoxTitle)));
    QVERIFY(!shown.contains(QStringLiteral("Succeeded")));
    // The user's own Cancel is no error.
    const auto box =
        std::find_if(answerer.seen.begin(), answerer.seen.end(),
                     [](const DialogAnswerer::Seen& seen) { return seen.title == kErrorBoxTitle; });
    QCOMPARE(box->icon, fault == 3 ? QMessageBox::Information : QMessageBox::Critical);
    if (!rebooted) {
        // A device that refused or ignored the reboot is found again, with its claim given back.
        QTRY_COMPARE_WITH_TIMEOUT(Device().value(kUploadRequest)->toInt(), 0U, 30000);
        QTRY_VERIFY(Access::pendingReleases(w).isEmpty());
        QVERIFY(WaitConnected(w, QStringLiteral("SN-FAIL")));
    }
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    const std::vector<uint32_t> states = ValuesWritten(writes, kUpdateState);
    QVERIFY(!states.empty());
    if (rebooted) {
        // The device is away: its claim is remembered for its return.
        QCOMPARE(states.back(), 7U);
        QVERIFY(Access::uploadReleasePending(w));
        QCOMPARE(Access::pendingReleases(w), QStringList{QStringLiteral("SN-FAIL")});
    } else {
        QCOMPARE(states.back(), lastState);
        if (lastState == 8U) {
            QVERIFY(std::find(states.begin(), states.end(), 6U) == states.end());
        } else {
            QVERIFY(std::find(states.begin(), states.end(), 8U) == states.end());
        }
        QCOMPARE(ValuesWritten(writes, kUploadRequest).back(), 0U);
        QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
        QCOMPARE(Access::uploadReleasePending(w), false);
        QVERIFY(Access::pendingReleases(w).isEmpty());
    }
    if (fault == 2) {
        // The record keeps the commit note: a retry cancelled at once writes no failed state.
        answerer.fileToChoose.clear();
        const size_t retry = Device().writes().size();
        PressUpdate(w);
        QTRY_VERIFY(ChainIdle(w));
        const std::vector<uint32_t> retried = ValuesWritten(WritesSince(Device(), retry), kUpdateState);
        QVERIFY(std::find(retried.begin(), retried.end(), 8U) == retried.end());
        QVERIFY(!StatusLine(w).contains(QStringLiteral("commit failed")));
    }
    if (text == kNotRestarted) {
        // The device never restarted: its version is the old one, and the next update can start.
        std::string version;
        Device().withCore([&version](devsim::DeviceCore& core) { version = core.firmwareVersion(); });
        QCOMPARE(version, std::string("3.1.0.12"));
        answerer.fileToChoose.clear();
        const int dialogs = answerer.countOf(kFileDialogTitle);
        PressUpdate(w);
        QCOMPARE(answerer.countOf(kFileDialogTitle), dialogs + 1);
    }
    QTRY_VERIFY(Access::statusTimer(w)->isActive());
    QTRY_VERIFY(Access::form(w).mGlobalDeviceComboBox->isEnabled() || rebooted);
    if (rebooted) {
        // Once the user moves on, the result on the fallback panel is gone.
        Access::refresh(w);
        QCOMPARE(Access::fallbackProgressMessage(w), QString());
    }
}

void TestUpdate::refusalsBeforeTheChain_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<std::vector<uint32_t>>("states");
    QTest::addColumn<std::vector<uint32_t>>("requests");
    // A released claim lets the next attempt reach the file dialog.
    QTest::addColumn<bool>("released");
    // The claim stays in the record after the first attempt.
    QTest::addColumn<bool>("held");
    QTest::newRow("claimed by another system")
        << 0 << "Another system is already updating the device." << 1 << std::vector<uint32_t>{}
        << std::vector<uint32_t>{} << false << false;
    QTest::newRow("no upload space") << 1 << "Device upload space unavailable." << 1
                                     << std::vector<uint32_t>{} << std::vector<uint32_t>{1} << false << false;
    QTest::newRow("no upload location")
        << 2 << "Could not get upload location." << 1 << std::vector<uint32_t>{8}
        << std::vector<uint32_t>{1, 0} << false << false;
    QTest::newRow("file dialog cancelled")
        << 3 << "" << 14 << std::vector<uint32_t>{1, 8} << std::vector<uint32_t>{1, 0} << true << false;
    QTest::newRow("confirmation declined")
        << 4 << "" << 14 << std::vector<uint32_t>{1, 8} << std::vector<uint32_t>{1, 0} << true << false;
    QTest::newRow("start state refused")
        << 5 << "The device did not accept the start of the update." << 13 << std::vector<uint32_t>{8}
        << std::vector<uint32_t>{1, 0} << true << false;
    // The serial number read at the connection names the device: the handler does not read it
    // again, and the chain runs up to the commit confirmation, declined here.
    QTest::newRow("serial number unreadable after the connection")
        << 6 << "" << 14 << std::vector<uint32_t>{1, 2, 3, 8} << std::vector<uint32_t>{1, 0} << true << false;
    // The close gives the claim back once the workers have stopped.
    QTest::newRow("closed during the upload-location wait")
        << 7 << "" << 0 << std::vector<uint32_t>{8} << std::vector<uint32_t>{1, 0} << false << false;
    // The claim's read-back goes unanswered, asked again as often as a write is sent: the claim is
    // given back at once, and the reason is the device's silence, not its upload space.
    QTest::newRow("read-back of the claim lost")
        << 8 << "Firmware update: the device did not answer." << 13 << std::vector<uint32_t>{}
        << std::vector<uint32_t>{1, 0} << true << false;
    // The failed state is refused: the request goes back all the same.
    QTest::newRow("failed state refused, then Browse...")
        << 9 << "" << 14 << std::vector<uint32_t>{1} << std::vector<uint32_t>{1, 0} << true << false;
    // The release is refused: the record keeps the claim, and the next Browse... settles it
    // before it claims again.
    QTest::newRow("release refused, then Browse...")
        << 10 << "" << 14 << std::vector<uint32_t>{1} << std::vector<uint32_t>{1} << true << true;
    // The held release fails again at Browse...: the refusal says whose claim it is.
    QTest::newRow("release refused twice, then Browse...")
        << 11 << "" << 14 << std::vector<uint32_t>{1} << std::vector<uint32_t>{1} << false << true;
    // The serial number could not be read at the connection nor now: no claim could be given
    // back by a later run, so none is made.
    QTest::newRow("serial number refused at the connection")
        << 12 << "Could not read the device's serial number; the update did not start." << 13
        << std::vector<uint32_t>{} << std::vector<uint32_t>{} << false << false;
    // This computer's earlier claim of the device is in the record; the serial number the
    // connection could not read is read now, and the claim is settled before the new one.
    QTest::newRow("own claim in the record, serial number refused at the connection")
        << 13 << "" << 14 << std::vector<uint32_t>{8, 1, 8} << std::vector<uint32_t>{0, 1, 0} << true
        << false;
    // The round ended at the answer lost on every try; the give-back goes out all the same.
    QTest::newRow("answer about the upload location lost")
        << 14 << "Firmware update: the device did not answer." << 13 << std::vector<uint32_t>{8}
        << std::vector<uint32_t>{1, 0} << true << false;
    // Another copy of the program holds the record's lock past the wait: a claim the record
    // could not name is not made. Once that copy is gone, the next attempt goes on.
    QTest::newRow("record locked by another copy")
        << 15 << "The update could not be recorded in the preferences; the update did not start." << 1
        << std::vector<uint32_t>{} << std::vector<uint32_t>{} << true << false;
    // Silent from the file dialog on: the release ends once the failed state's tries are over, and
    // the record keeps the claim.
    QTest::newRow("file dialog cancelled with the device gone silent")
        << 16 << "Firmware update: the device did not answer." << 14 << std::vector<uint32_t>{}
        << std::vector<uint32_t>{} << false << true;
}

void TestUpdate::refusalsBeforeTheChain()
{
    QFETCH(int, fault);
    QFETCH(QString, status);
    QFETCH(int, code);
    QFETCH(std::vector<uint32_t>, states);
    QFETCH(std::vector<uint32_t>, requests);
    QFETCH(bool, released);
    QFETCH(bool, held);
    devsim::DeviceOptions options = Options("SN-REFUSE");
    options.update.claimedByOther = fault == 0;
    options.update.uploadAvailable = fault != 1;
    if (fault == 2 || fault == 7) {
        options.update.uploadLocation = std::string("/");
    }
    const devsim::Fault serialRefused{devsim::FaultKind::Refuse,       "PGNM", -1, "UNSUPCMD", {}, 0, 0, 0, 0,
                                      "eParamID_FormattedSerialNumber"};
    if (fault == 12 || fault == 13) {
        // The scan and the connection cannot read the serial number.
        Preferences()->setValue(QStringLiteral("mLastConnectedSerialNumber"), QStringLiteral("SN-REFUSE"));
        if (fault == 13) {
            Preferences()->setValue(QStringLiteral("pendingUploadRelease"), QStringList{"SN-REFUSE"});
        }
        PlugDevice(options);
        if (fault == 13) {
            Device().setValue(kUploadRequest, 1U);
        }
        Device().addFault(serialRefused);
        OpenWindow();
        QVERIFY(WaitConnected(*mWindow, QStringLiteral("SN-REFUSE")));
        QVERIFY(Access::connectedSerial(*mWindow).isEmpty());
        if (fault == 13) {
            Device().clearFaults();
        }
    } else {
        Connected(options);
    }
    MainWindow& w = *mWindow;
    if (fault == 14) {
        // The upload location is the handler's first string read; it goes unanswered on every try.
        Device().addFault({devsim::FaultKind::Silence, "PGST", CCmdEngine::kWriteTries});
    }
    if (fault == 7) {
        QTimer::singleShot(1500, &w, [&w] { w.close(); });
    } else if (fault == 8) {
        // The first read of the request passes; the read-back after the claim goes unanswered on
        // every try.
        Device().addFault(
            {devsim::FaultKind::Silence, "PGID", CCmdEngine::kWriteTries, "", {}, 0, 0, kUploadRequest, 1});
    } else if (fault >= 9 && fault <= 11) {
        // The state after the file dialog is refused once, and with the release, the request too
        // (also at the next Browse...).
        Device().addFault({devsim::FaultKind::Refuse, "PSID", 1, "UNSUPCMD", {}, 0, 0, kUpdateState, 1});
        if (fault >= 10) {
            Device().addFault({devsim::FaultKind::Refuse,
                               "PSID",
                               fault == 11 ? 2 : 1,
                               "UNSUPCMD",
                               {},
                               0,
                               0,
                               kUploadRequest,
                               1});
        }
    }
    if (fault == 5) {
        Device().addFault({devsim::FaultKind::Refuse, "PSID", 1, "UNSUPCMD", {}, 0, 0, kUpdateState});
    } else if (fault == 6) {
        Device().addFault({devsim::FaultKind::Refuse,
                           "PGNM",
                           -1,
                           "UNSUPCMD",
                           {},
                           0,
                           0,
                           0,
                           0,
                           "eParamID_FormattedSerialNumber"});
    }
    DialogAnswerer answerer;
    answerer.fileToChoose = fault == 3 || fault >= 9 ? QString() : mImage;
    if (fault == 4) {
        answerer.answers[QStringLiteral("Software Update Confirmation")] = QMessageBox::Cancel;
    } else if (fault == 6) {
        answerer.answers[QStringLiteral("Confirm Update")] = QMessageBox::Cancel;
    }
    QProcess holder;
    if (fault == 15) {
        holder.start(QStringLiteral(ORV_RECORD_CHILD), {QStringLiteral("hold")});
        QVERIFY(holder.waitForReadyRead(30000));
    }
    const size_t mark = Device().writes().size();
    if (fault == 16) {
        Device().addFault({devsim::FaultKind::Silence, "PSID", -1, "", {}, 0, 0, kUpdateState, 1});
        Device().addFault({devsim::FaultKind::Silence, "PSID", -1, "", {}, 0, 0, kUploadRequest, 1});
        const EventLoopGap gap = LongestEventLoopGapAndTimeOuts([&] {
            PressUpdate(w);
            QVERIFY(ChainIdle(w));
        });
        // The failed state's tries (each a request's time-out), not those of every write of the
        // release as well.
        QVERIFY2(gap.timeOuts <= CCmdEngine::kWriteTries,
                 qPrintable(QStringLiteral("%1 time-outs in one gap").arg(gap.timeOuts)));
        QVERIFY2(gap.ms < CCmdEngine::kWriteTries * kLooseGapFactor * 3500,
                 qPrintable(QStringLiteral("longest gap %1 ms").arg(gap.ms)));
        QCOMPARE(Access::updateErrorCode(w), code);
        QCOMPARE(StatusLine(w), status);
        QCOMPARE(Access::pendingReleases(w), QStringList{QStringLiteral("SN-REFUSE")});
        return;
    }
    if (fault == 15) {
        // The button refuses within the window's one bounded wait for the lock, and the window
        // stalls no longer than that.
        QElapsedTimer clock;
        clock.start();
        const qint64 gap = LongestEventLoopGap([&] { PressUpdate(w); });
        QVERIFY2(clock.elapsed() < kLooseGapFactor * MainWindow::kUiRecordWaitMs,
                 qPrintable(QStringLiteral("refused after %1 ms").arg(clock.elapsed())));
        QVERIFY2(gap < kLooseGapFactor * MainWindow::kUiRecordWaitMs,
                 qPrintable(QStringLiteral("longest gap %1 ms").arg(gap)));
    } else {
        PressUpdate(w);
    }
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 120000);
    if (fault == 15) {
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
    }
    QCOMPARE(Access::updateErrorCode(w), code);
    if (!status.isEmpty()) {
        QCOMPARE(StatusLine(w), status);
    }

    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    QCOMPARE(ValuesWritten(writes, kUpdateState), states);
    QCOMPARE(ValuesWritten(writes, kUploadRequest), requests);
    QCOMPARE(Device().files().empty(), fault != 6);
    QCOMPARE(Access::pendingReleases(w), held ? QStringList{QStringLiteral("SN-REFUSE")} : QStringList());
    if (fault == 7) {
        QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
        return;
    }

    answerer.fileToChoose.clear();
    const int dialogs = answerer.countOf(kFileDialogTitle);
    const size_t again = Device().writes().size();
    PressUpdate(w);
    QCOMPARE(answerer.countOf(kFileDialogTitle), dialogs + (released ? 1 : 0));
    if (held && released) {
        // The held release reads first, then gives the claim back, before the new claim.
        const std::vector<devsim::WriteRecord> next = WritesSince(Device(), again);
        QCOMPARE(ValuesWritten(next, kUploadRequest), (std::vector<uint32_t>{0, 1, 0}));
        QVERIFY(Access::pendingReleases(w).isEmpty());
    } else if (held) {
        QCOMPARE(StatusLine(w), QStringLiteral("This computer's earlier update of the device could not be "
                                               "released. Plug the device in again, then retry."));
        QVERIFY(ValuesWritten(WritesSince(Device(), again), kUploadRequest).empty());
        QCOMPARE(Access::pendingReleases(w), QStringList{QStringLiteral("SN-REFUSE")});
    }
}

void TestUpdate::deviceVanishesDuringTheTransfer_data()
{
    QTest::addColumn<int>("devices");
    QTest::newRow("one device") << 1;
    QTest::newRow("two devices, each with a held release") << 2;
}

// Each device goes in the middle of its transfer: the update fails without waiting for it, the
// removal is held until the chain has ended, the scan that follows leaves the outcome readable,
// and when each device is back its held upload request is given back.
void TestUpdate::deviceVanishesDuringTheTransfer()
{
    QFETCH(int, devices);
    QStringList serials;
    for (int i = 0; i < devices; ++i) {
        serials.append(QStringLiteral("SN-GONE-%1").arg(i));
        PlugDevice(Options(serials.back().toStdString()));
    }
    MainWindow& w = OpenWindow();
    QVERIFY(WaitForFirstScan(w));
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    const QString expected = QStringLiteral("Update Failed: File transfer failed");
    for (int i = 0; i < devices; ++i) {
        QVERIFY(ChooseDevice(w, serials[i]));
        mDevices[size_t(i)].device->addFault({devsim::FaultKind::HangUpMidTransfer, "", 1, "", {}, 0, 3});
        const int boxes = answerer.countOf(kErrorBoxTitle);
        PressUpdate(w);
        QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 120000);
        QCOMPARE(ProgressMessage(w), expected);
        QVERIFY(Access::uploadReleasePending(w));
        QCOMPARE(mDevices[size_t(i)].device->value(kUploadRequest)->toInt(), 1U);
        // The scan's completion, and the connection of a device it found, may say something on
        // the status line only once the scan's thread has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
        QCOMPARE(StatusLine(w), expected);
        QTRY_COMPARE(answerer.countOf(kErrorBoxTitle), boxes + 1);
        QCOMPARE(answerer.seen.back().text, expected);
    }
    QCOMPARE(Access::pendingReleases(w), serials);

    std::vector<size_t> marks;
    for (PluggedDevice& plugged : mDevices) {
        marks.push_back(plugged.device->writes().size());
        QVERIFY(plugged.device->comeBack());
        QVERIFY(mBed->replug(plugged.port));
    }
    for (int i = 0; i < devices; ++i) {
        QVERIFY(ChooseDevice(w, serials[i]));
        QTRY_VERIFY(!Access::pendingReleases(w).contains(serials[i]));
        const std::vector<devsim::WriteRecord> writes =
            WritesSince(*mDevices[size_t(i)].device, marks[size_t(i)]);
        QCOMPARE(ValuesWritten(writes, kUpdateState), std::vector<uint32_t>{8});
        QCOMPARE(ValuesWritten(writes, kUploadRequest), std::vector<uint32_t>{0});
    }
    QVERIFY(Access::pendingReleases(w).isEmpty());
}

void TestUpdate::shutdownDuringTheTransferJoinsTheStage_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("device answers") << 0;
    QTest::newRow("device silent") << 1;
    // The program ends without a close (killed, crashed): the record made before the claim stays.
    QTest::newRow("window destroyed without closing") << 2;
    // Still inside the first window of packets, which takes longer than the join allows.
    QTest::newRow("closed inside the first window of an image larger than one") << 3;
    // Receivers that flush their input after each packet: the cancel reaches them only once the
    // packet before it is acknowledged.
    QTest::newRow("closed once the transfer runs, gkermit receiving") << 4;
    QTest::newRow("closed once the transfer runs, C-Kermit at window 1 receiving") << 5;
    // A termination signal (a logout, kill) closes the window as the Close box does.
    QTest::newRow("SIGTERM once the transfer runs, gkermit receiving") << 6;
}

// Closing the window cancels the transfer through the quit flag; the stage ends on its own within
// the join bound (its failed-state write after the cancel waits for no answer), so the join never
// terminates it, and the chain starts no further stage. The device's claim is given back at once,
// or, when the device does not answer or the program ends without a close, at its first
// connection after a restart.
void TestUpdate::shutdownDuringTheTransferJoinsTheStage()
{
    QFETCH(int, how);
    const bool silent = how == 1;
    const bool closed = how != 2;
    const bool releasedAtOnce = how == 0 || how >= 3;
    const QString large = Image(QStringLiteral("large.orvs"), how >= 3 ? 400000 : 200000);
    QVERIFY(!large.isEmpty());
    MainWindow& w = Connected(Options("SN-QUIT"));
    if (how == 4 || how == 6) {
        Device().setKermitPeer(devsim::SimulatedDevice::KermitPeer::GKermit);
    } else if (how == 5) {
        Device().setKermitPeer(devsim::SimulatedDevice::KermitPeer::CKermit, 1);
    }
    DialogAnswerer answerer;
    // Every close comes once the transfer runs; for an image larger than one window, inside the
    // first window of packets.
    QVERIFY(StartThrottledTransfer(w, answerer, large));
    if (silent) {
        Device().addFault({devsim::FaultKind::Silence, "", -1});
    }

    DebugLineCapture debug;
    if (how == 6) {
        QVERIFY(CloseOnTerminationSignals(w));
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
        for (QThread* worker : Access::workers(w)) {
            QVERIFY(!worker->isRunning());
        }
    } else if (closed) {
        w.close();
        for (QThread* worker : Access::workers(w)) {
            QVERIFY(!worker->isRunning());
        }
        QVERIFY(!Access::reconnectStage(w)->isRunning());
    }
    mWindow.reset();
    QCOMPARE(debug.linesWith({"did not stop"}), QStringList());
    QVERIFY(Device().files().empty() || !Device().files().back().complete);
    if (how >= 3) {
        // The receiver has ended by itself (one that had to be stopped leaves no file).
        QTRY_COMPARE_WITH_TIMEOUT(Device().files().size(), size_t(1), 60000);
    }
    if (how == 3) {
        QCOMPARE(Device().files().back().senderError, std::string("User Quit"));
    }
    const QStringList held = Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList();
    QCOMPARE(held, releasedAtOnce ? QStringList() : QStringList{QStringLiteral("SN-QUIT")});
    QCOMPARE(Device().value(kUploadRequest)->toInt(), releasedAtOnce ? 0U : 1U);

    Device().clearFaults();
    Device().setThrottled(false);
    MainWindow& again = OpenWindow();
    QVERIFY(WaitConnected(again, QStringLiteral("SN-QUIT")));
    QTRY_VERIFY(Access::pendingReleases(again).isEmpty());
    QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
    QCOMPARE(Device().value(kUpdateState)->toInt(), 8U);
    answerer.fileToChoose.clear();
    PressUpdate(again);
    QVERIFY(answerer.sawTitle(kFileDialogTitle));
}

void TestUpdate::deviceBackLateWithNewFirmware_data()
{
    // 0: answered; 1: the answer comes after the program stopped waiting for it; 2: the answer's
    // CRC is wrong. The device takes the reboot each time: a reboot whose answer was not clear is
    // waited for as an ignored one would be.
    QTest::addColumn<int>("rebootAnswer");
    // The device is back while the stage still waits.
    QTest::addColumn<bool>("backInTime");
    QTest::newRow("reboot answered") << 0 << false;
    QTest::newRow("answer to the reboot lost") << 1 << false;
    QTest::newRow("answer to the reboot damaged") << 2 << false;
    QTest::newRow("answer to the reboot damaged, back during the wait") << 2 << true;
}

// A device that installed its image but came back after the reboot wait gave up: its record is
// settled without a write, and the user learns that the update completed. Back in time, the
// update succeeds.
void TestUpdate::deviceBackLateWithNewFirmware()
{
    QFETCH(int, rebootAnswer);
    QFETCH(bool, backInTime);
    devsim::DeviceOptions options = Options("SN-LATE");
    options.update.rebootDelayMs = backInTime ? 1000 : 8000;
    MainWindow& w = Connected(options);
    Access::reconnectStage(w)->mRebootTimeoutMs = backInTime ? 120000 : 1500;
    if (rebootAnswer == 1) {
        Device().addFault({devsim::FaultKind::Delay, "PSID", 1, "", {}, 12000, 0, devsim::ids::kReboot});
    } else if (rebootAnswer == 2) {
        Device().addFault({devsim::FaultKind::BadCrc, "PSID", 1, "", {}, 0, 0, devsim::ids::kReboot});
    }
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    if (backInTime) {
        QCOMPARE(StatusLine(w), kSucceeded);
        QCOMPARE(Access::updateErrorCode(w), 0);
        QVERIFY(Access::pendingReleases(w).isEmpty());
        QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
        return;
    }
    // The device may have restarted with its new firmware: the text says what to do, and whether
    // the answer to the restart request was lost.
    QVERIFY2(StatusLine(w).startsWith(QStringLiteral("Update Failed: the device was not seen again")),
             qPrintable(StatusLine(w)));
    QVERIFY(QTest::qWaitFor([&answerer] { return answerer.sawTitle(kErrorBoxTitle); }, 30000));
    QCOMPARE(answerer.textOf(kErrorBoxTitle).contains(QStringLiteral("whose answer was lost")),
             rebootAnswer != 0);
    QVERIFY(answerer.textOf(kErrorBoxTitle)
                .contains(QStringLiteral("plug it in again and check its firmware version")));
    QCOMPARE(Access::pendingReleases(w), QStringList{QStringLiteral("SN-LATE")});

    const size_t mark = Device().writes().size();
    QVERIFY(WaitConnected(w, QStringLiteral("SN-LATE")));
    QTRY_VERIFY_WITH_TIMEOUT(Access::pendingReleases(w).isEmpty(), 30000);
    const std::vector<devsim::WriteRecord> writes = WritesSince(Device(), mark);
    // The device came back with its request at 0: its record goes, and nothing is written.
    QVERIFY(ValuesWritten(writes, kUploadRequest).empty());
    QVERIFY(ValuesWritten(writes, kUpdateState).empty());
    QTRY_COMPARE(StatusLine(w), kSucceeded);
}

// A termination signal while the commit confirmation is open: the box is rejected, the stage that
// waits on it has its answer and ends, the window closes as its Close box does, and no worker is
// terminated. Nothing is committed and the claim goes back; repeated signals change nothing.
void TestUpdate::signalWithTheCommitConfirmationOpen()
{
    MainWindow& w = Connected(Options("SN-SIGNAL"));
    QVERIFY(CloseOnTerminationSignals(w));
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    bool rejected = false;
    answerer.whileOpen[QStringLiteral("Confirm Update")] = [&rejected] {
        ::raise(SIGTERM);
        ::raise(SIGINT);
        rejected = QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 30000);
    };
    DebugLineCapture debug;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(answerer.sawTitle(QStringLiteral("Confirm Update")), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
    QVERIFY(rejected);
    for (QThread* worker : Access::workers(w)) {
        QVERIFY(!worker->isRunning());
    }
    QCOMPARE(debug.linesWith({"did not stop"}), QStringList());
    ::raise(SIGTERM);
    QTest::qWait(100); // only to show that a further signal does nothing
    mWindow.reset();
    QCOMPARE(Device().value(kUploadRequest)->toInt(), 0U);
    QVERIFY(Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList().isEmpty());
    const std::vector<uint32_t> states = ValuesWritten(Device().writes(), kUpdateState);
    QVERIFY(std::find(states.begin(), states.end(), 5U) == states.end());
}

// The caption under the picture shows the device's version and serial number as the device
// gave them, markup included.
void TestUpdate::captionShowsDeviceTextAsTyped()
{
    const QString serial = QStringLiteral("<h1>x</h1>");
    MainWindow& w = Connected(Options(serial.toStdString()));
    Access::withPanel(w, [&serial](auto* ui) {
        QTRY_VERIFY(ui->mImageSerialNumberLabel->text().endsWith(QStringLiteral("Sn: ") + serial));
        QCOMPARE(ui->mImageSerialNumberLabel->textFormat(), Qt::PlainText);
    });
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
        scanRan = w.ScanRunning();
    };
    PressUpdate(w);
    QVERIFY(answerer.sawTitle(QStringLiteral("Software Update Confirmation")));
    QVERIFY(!scanRan);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    QCOMPARE(Access::updateErrorCode(w), 0);
    QCOMPARE(ProgressMessage(w), kSucceeded);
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
    DialogAnswerer answerer;
    QVERIFY(StartThrottledTransfer(w, answerer, image));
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

void TestUpdate::recordKeptWhenCopiesChangeItAtOnce_data()
{
    // Each copy's command (see record_child.cpp); the copies start together.
    QTest::addColumn<QList<QStringList>>("copies");
    // Entries in the record before the copies start.
    QTest::addColumn<QStringList>("before");
    // A copy that takes the record's lock and is killed while it holds it, first.
    QTest::addColumn<bool>("killedHolder");
    QTest::addColumn<QStringList>("after");
    const auto numbered = [](const QString& prefix, int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            list << prefix + QString::number(i);
        }
        return list;
    };
    QTest::newRow("three copies adding")
        << QList<QStringList>{{"add", "SN-A", "40"}, {"add", "SN-B", "40"}, {"add", "SN-C", "40"}}
        << QStringList{"SN-KEEP"} << false
        << QStringList{"SN-KEEP"} + numbered("SN-A", 40) + numbered("SN-B", 40) + numbered("SN-C", 40);
    // The record keeps its length through each swap, so only its contents tell the change.
    QTest::newRow("three copies each removing and adding an entry of the same length")
        << QList<QStringList>{{"swap", "SN-D", "SN-G", "30"},
                              {"swap", "SN-E", "SN-H", "30"},
                              {"swap", "SN-F", "SN-I", "30"}}
        << QStringList{"SN-KEEP"} + numbered("SN-D", 30) + numbered("SN-E", 30) + numbered("SN-F", 30)
        << false
        << QStringList{"SN-KEEP"} + numbered("SN-G", 30) + numbered("SN-H", 30) + numbered("SN-I", 30);
    QTest::newRow("a copy killed holding the lock, then two adding")
        << QList<QStringList>{{"add", "SN-A", "20"}, {"add", "SN-B", "20"}} << QStringList{"SN-KEEP"} << true
        << QStringList{"SN-KEEP"} + numbered("SN-A", 20) + numbered("SN-B", 20);
}

// Copies of the program share the record: every change of each survives the others', and a copy
// that died holding the lock stops none of them.
void TestUpdate::recordKeptWhenCopiesChangeItAtOnce()
{
    QFETCH(QList<QStringList>, copies);
    QFETCH(QStringList, before);
    QFETCH(bool, killedHolder);
    QFETCH(QStringList, after);
    Preferences()->setValue(QStringLiteral("pendingUploadRelease"), before);
    if (killedHolder) {
        QProcess holder;
        holder.start(QStringLiteral(ORV_RECORD_CHILD), {QStringLiteral("hold")});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAll(), QByteArray("held\n"));
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
    }
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QStringList& command : copies) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(QStringLiteral(ORV_RECORD_CHILD), command);
        QVERIFY(children.back()->waitForStarted(30000));
    }
    for (auto& child : children) {
        child->write("go\n");
    }
    for (auto& child : children) {
        QVERIFY(child->waitForBytesWritten(30000));
    }
    for (auto& child : children) {
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    QStringList record = UploadClaim::PendingReleases();
    record.sort();
    after.sort();
    QCOMPARE(record, after);
}

void TestUpdate::signalDuringTheFirstScanEndsTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The program itself, against a device that answers a second late: a signal while its first scan
// runs behind the splash screen, before the window has ever shown, ends the process.
void TestUpdate::signalDuringTheFirstScanEndsTheProgram()
{
    QFETCH(int, signal);
    PlugDevice(Options("SN-SLOW"));
    Device().addFault({devsim::FaultKind::Delay, "", -1, "", {}, 1000});
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ORV_APP_EXECUTABLE), QStringList());
    QVERIFY(program.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!Device().commands().empty(), 60000);
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 60000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(program.readAll());
    QVERIFY2(output.contains(QStringLiteral("Closing on a termination signal")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("did not stop")), qPrintable(output));
}

// The reboot is answered and ignored; another device of the family is plugged in and pulled out
// during the wait, and a Refresh follows. That removal is not the updated device's restart: the
// update does not succeed, and the device is told to have stayed as it was.
void TestUpdate::anotherDeviceComesAndGoesDuringTheRestartWait()
{
    devsim::DeviceOptions options = Options("SN-STAYS");
    options.update.ignoresReboot = true;
    MainWindow& w = Connected(options);
    devsim::SimulatedDevice& updated = Device();
    Access::reconnectStage(w)->mRebootTimeoutMs = 300000;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    DebugLineCapture debug;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ProgressMessage(w).startsWith(QStringLiteral("Rebooting the module...")), 60000);
    PluggedDevice other = Plug(*mBed, Options("SN-OTHER"));
    QVERIFY(other.port >= 0);
    // The arrival's scan lists both and connects the updated device as it was.
    QTRY_VERIFY_WITH_TIMEOUT(Access::updatedDeviceSeenUnchanged(w), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
    mBed->unplug(other.port);
    QTRY_VERIFY_WITH_TIMEOUT(!debug.linesWith({"emitting DeviceRemovedSignal"}).isEmpty(), 60000);
    Access::refresh(w);
    QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
    QVERIFY(Access::updateInProgress(w));
    Access::reconnectStage(w)->mRebootTimeoutMs = 0;
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    QVERIFY2(!StatusLine(w).contains(QStringLiteral("Succeeded")), qPrintable(StatusLine(w)));
    QVERIFY2(StatusLine(w).contains(kNotRestarted), qPrintable(StatusLine(w)));
    QVERIFY(Access::updateErrorCode(w) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(updated.value(kUploadRequest)->toInt(), 0U, 30000);
}

// The device is pulled at its reboot and never comes back, and nothing else is touched: once the
// wait has looked for it, the window shows no device, and the next device plugged in is found.
void TestUpdate::deviceNeverBackLeavesNoDeviceShown()
{
    devsim::DeviceOptions options = Options("SN-AWAY");
    options.update.rebootDelayMs = 600000;
    MainWindow& w = Connected(options);
    Access::reconnectStage(w)->mRebootTimeoutMs = 3000;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    QVERIFY2(StatusLine(w).startsWith(QStringLiteral("Update Failed: ") + kNotSeenAgain),
             qPrintable(StatusLine(w)));
    QTRY_VERIFY_WITH_TIMEOUT(w.ScanSettled(), 60000);
    QCOMPARE(Access::form(w).mGlobalDeviceComboBox->count(), 0);
    QCOMPARE(Access::boardID(w), CProductID::kUninitialisedBoardID);
    QVERIFY(!Access::engine(w)->IsConnected());
    Access::withPanel(w, [](auto* ui) {
        if constexpr (requires { ui->mImageUnknownNameLabel; }) {
            QCOMPARE(ui->mImageUnknownNameLabel->text(), QStringLiteral("No Device"));
        } else {
            QFAIL("the fallback panel is not the one shown");
        }
        const Access::LanWidgets lan = Access::lanOf(ui, 0);
        for (QLineEdit* edit : {lan.ipEdit, lan.maskEdit, lan.gatewayEdit, lan.macEdit}) {
            QVERIFY(!edit || edit->text().isEmpty());
        }
        QVERIFY(!ui->mOpenWebPagePushButton->isEnabled());
    });
    QCOMPARE(Access::pendingReleases(w), QStringList{QStringLiteral("SN-AWAY")});

    PlugDevice(Options("SN-NEXT"));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-NEXT")));
}

// The device restarts (its port goes and comes back) but reports the version it ran before: the
// text says so instead of a bare success.
void TestUpdate::deviceBackOnItsEarlierVersion()
{
    devsim::DeviceOptions options = Options("SN-SAME");
    options.update.newFirmwareVersion.clear();
    options.update.rebootDelayMs = 3000;
    MainWindow& w = Connected(options);
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
    QCOMPARE(Access::updateErrorCode(w), 0);
    const QString expected =
        QStringLiteral("still reports firmware version 3.1.0.12, the version it ran before");
    // The whole text in a box; the lines say it too, whole or by its headline.
    QTRY_VERIFY(answerer.textOf(kErrorBoxTitle).contains(expected));
    for (const QString& line : {StatusLine(w), ProgressMessage(w)}) {
        QVERIFY2(line.startsWith(QStringLiteral("Update Succeeded, but")), qPrintable(line));
    }
    QVERIFY(WaitConnected(w, QStringLiteral("SN-SAME")));
    QVERIFY(Access::pendingReleases(w).isEmpty());
}

void TestUpdate::commitWhileAnotherCopyHoldsTheRecord_data()
{
    // The window is closed while the commit waits for the record's lock.
    QTest::addColumn<bool>("closed");
    QTest::newRow("answered Yes") << false;
    QTest::newRow("closed while the commit waits for the record") << true;
}

// Another copy of the program holds the record's lock from the commit confirmation on: the
// commit, which the record could not note, is not sent, and the text says why. A close meanwhile
// ends every worker within its join, none terminated.
void TestUpdate::commitWhileAnotherCopyHoldsTheRecord()
{
    QFETCH(bool, closed);
    MainWindow& w = Connected(Options("SN-LOCKED"));
    QProcess holder;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    bool held = false;
    answerer.whileOpen[QStringLiteral("Confirm Update")] = [&holder, &held] {
        holder.start(QStringLiteral(ORV_RECORD_CHILD), {QStringLiteral("hold")});
        held = holder.waitForReadyRead(30000);
    };
    DebugLineCapture debug;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(answerer.sawTitle(QStringLiteral("Confirm Update")), 120000);
    QVERIFY(held);
    if (closed) {
        QTRY_VERIFY_WITH_TIMEOUT(ProgressMessage(w) == QStringLiteral("Committing firmware image"), 60000);
        w.close();
        for (QThread* worker : Access::workers(w)) {
            QVERIFY(!worker->isRunning());
        }
        QCOMPARE(debug.linesWith({"did not stop"}), QStringList());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 180000);
        QVERIFY2(StatusLine(w).startsWith(QStringLiteral("Update Failed: nothing was committed")),
                 qPrintable(StatusLine(w)));
    }
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY(ValuesWritten(Device().writes(), devsim::ids::kCommitRequest).empty());
    const std::vector<uint32_t> states = ValuesWritten(Device().writes(), kUpdateState);
    QVERIFY(std::find(states.begin(), states.end(), 5U) == states.end());
}

// The device is pulled out while the update's confirmation is open: Yes starts nothing, and the
// text says that the device went away; the claim stays in the record for its return.
void TestUpdate::deviceGoneWhileTheConfirmationIsOpen()
{
    MainWindow& w = Connected(Options("SN-PULLED"));
    const int port = mDevices.back().port;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    bool gone = false;
    answerer.whileOpen[QStringLiteral("Software Update Confirmation")] = [this, port, &gone] {
        mBed->unplug(port);
        gone = QTest::qWaitFor([this, port] { return !mBed->isPlugged(port); }, 30000);
    };
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(
        ChainIdle(w) && answerer.sawTitle(QStringLiteral("Software Update Confirmation")), 120000);
    QVERIFY(gone);
    QCOMPARE(
        StatusLine(w),
        QStringLiteral("The device went away while the update's dialog was open; the update did not start."));
    QVERIFY(!answerer.sawTitle(kErrorBoxTitle));
    QVERIFY(Device().files().empty());
    QCOMPARE(Access::pendingReleases(w), QStringList{QStringLiteral("SN-PULLED")});
}

// The registration runs the functions in two processes (ORV_UPDATE_PART 1 and 2): the test bed's
// emulation tracks a bounded number of descriptors per process, and each window a function opens
// leaves a few behind, so all of them in one process would run out. Run by hand without arguments
// and without ORV_UPDATE_PART, it runs part 1 and then part 2 in a copy of itself, and fails when
// either did; functions named on the command line run as named.
int main(int argc, char** argv)
{
    const bool byHand = !qEnvironmentVariableIsSet("ORV_UPDATE_PART");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    SetUpApplication();
    TestUpdate test;
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    const bool everyFunction = args.size() == 1;
    const QByteArray part = byHand ? QByteArray("1") : qgetenv("ORV_UPDATE_PART");
    const QStringList first{QStringLiteral("wholeUpdate"), QStringLiteral("failureTexts"),
                            QStringLiteral("refusalsBeforeTheChain")};
    if (everyFunction && (part == "1" || part == "2")) {
        const QMetaObject* meta = test.metaObject();
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            const QString name = QString::fromLatin1(method.name());
            if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
                name.endsWith(QStringLiteral("_data")) || name == QStringLiteral("init") ||
                name == QStringLiteral("cleanup") || name.endsWith(QStringLiteral("TestCase"))) {
                continue;
            }
            if (first.contains(name) == (part == "1")) {
                args << name;
            }
        }
    }
    const int firstPart = QTest::qExec(&test, args);
    if (!byHand || !everyFunction) {
        return firstPart;
    }
    // The second part in a process of its own, under the same launcher (its preload is inherited),
    // within the registration's bound of the whole program.
    constexpr int kSecondPartBoundMs = 3600 * 1000;
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORV_UPDATE_PART"), QStringLiteral("2"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationFilePath(), {});
    if (!second.waitForFinished(kSecondPartBoundMs)) {
        qWarning("The second part (ORV_UPDATE_PART=2) did not run to its end: %s",
                 qPrintable(second.errorString()));
        second.kill();
        second.waitForFinished(30000);
        return 1;
    }
    const int secondPart = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : 1;
    return firstPart != 0 ? firstPart : secondPart;
}
#include "tst_update.moc"
