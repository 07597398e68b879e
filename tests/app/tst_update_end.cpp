// How a firmware update's end reads: the whole text where the user reads it, a device back after
// the wait told by what it shows (its upload request, its update state and its version), nothing of
// a restarting device shown as current, and the text of an update that did not start kept until the
// user acts.
#include "UpdateTestSupport.h"

#include "DebugLineCapture.h"
#include "ParamDefaults.h"

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

using Access = MainWindowTestAccess;

namespace {

const QString kSameVersionText = QStringLiteral(
    "Update Succeeded, but the device restarted and still reports firmware version 3.1.0.12, the version it "
    "ran before the update: it may not have taken the new image. Check the image file, and update again if "
    "need be.");
const QString kNewVersionText =
    QStringLiteral("Update Succeeded: the device now runs firmware version 3.2.0.1.");

const QString kCommitMayRunText = QStringLiteral(
    "The device may still be committing the image of an earlier update. Leave it connected and powered "
    "until it has finished, then restart it (unplug it and plug it in again) and check its firmware "
    "version.");

QLabel* StatusLabel(MainWindow& w)
{
    return Access::form(w).mGlobalStatusLabel;
}

QLabel* ProgressLabel(MainWindow& w)
{
    QLabel* label = nullptr;
    Access::withPanel(w, [&label](auto* ui) { label = ui->mUpdateProgressMessageLabel; });
    return label;
}

// The texts of the message boxes open now.
QStringList OpenBoxTexts()
{
    QStringList texts;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
            texts << box->text();
        }
    }
    return texts;
}

// The text of the plate beside the picture's USB caption: the PELMORA's own, or every other panel's.
template <class Ui> QString UsbPlateText(Ui* ui)
{
    if constexpr (requires { ui->mPelmoraImageUSBStatusLabel; }) {
        return ui->mPelmoraImageUSBStatusLabel->text();
    } else {
        return ui->mImageUSBStatusLabel->text();
    }
}

// Every text of the update's end the window shows now: the status line, the Update tab of every
// panel, their tool tips and the message boxes open.
QStringList EndTextsShown(MainWindow& w)
{
    QStringList shown{StatusLabel(w)->text(), StatusLabel(w)->toolTip()};
    for (QLabel* label : Access::progressLabels(w)) {
        shown << label->text() << label->toolTip();
    }
    return shown << OpenBoxTexts();
}

} // namespace

class TestUpdateEnd : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void sameVersionRestartIsReadWhole();
    void deviceBackAfterTheEndOfWaitScan_data();
    void deviceBackAfterTheEndOfWaitScan();
    void wentAwayTextStaysUntilTheUserActs();
    void unpluggedAtTheRestartAndBackUnchangedIsNoSuccess();
    void notRestartedThenBackOnNewFirmwareIsTheSuccess();
    void refusalWhileACommitMayRunReadsWhole();
    void browseLeftAfterASuccessIsToldAsItsCode();

private:
    QTemporaryDir mFolder;
    QString mImage;
};

void TestUpdateEnd::initTestCase()
{
    QVERIFY(mFolder.isValid());
    mImage = mFolder.filePath(QStringLiteral("image.orvs"));
    QFile file(mImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'u'));
}

// The device restarts and reports the version it ran before: the whole hedged text is in a box,
// the status line and the Update tab show what fits of it whole, and during the restart neither
// the caption nor the USB plate claims what the device does not say.
void TestUpdateEnd::sameVersionRestartIsReadWhole()
{
    devsim::DeviceOptions options = UpdatableOptions("SN-SAME");
    options.update.newFirmwareVersion.clear();
    options.update.rebootDelayMs = 3000;
    MainWindow& w = Connected(options);
    QStringList captionsAway;
    QStringList platesAway;
    int percentagesAway = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&w, &captionsAway, &platesAway, &percentagesAway] {
        if (ProgressMessage(w).startsWith(QStringLiteral("Rebooting the module..."))) {
            for (QProgressBar* bar : Access::progressBars(w)) {
                percentagesAway += bar->isTextVisible() ? 1 : 0;
            }
        }
        if (ProgressMessage(w).startsWith(QStringLiteral("Rebooting the module...")) &&
            !Access::engine(w)->IsConnected() && Access::boardID(w) != CProductID::kUninitialisedBoardID) {
            Access::withPanel(w, [&captionsAway, &platesAway](auto* ui) {
                captionsAway << ui->mImageSerialNumberLabel->text();
                platesAway << UsbPlateText(ui);
            });
        }
    });
    sampler.start(20);
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor([&w] { return ChainIdle(w); }, 180000));
    QCOMPARE(Access::updateErrorCode(w), 0);
    // No "0%" under the end.
    Access::withPanel(w, [](auto* ui) { QVERIFY(!ui->mUpdateProgressProgressBar->isTextVisible()); });

    QVERIFY(QTest::qWaitFor([&answerer] { return answerer.sawTitle(kErrorBoxTitle); }, 30000));
    QCOMPARE(answerer.textOf(kErrorBoxTitle), kSameVersionText);
    QCOMPARE(answerer.seen.last().icon, QMessageBox::Warning);
    for (QLabel* line : {StatusLabel(w), ProgressLabel(w)}) {
        QVERIFY2(line->text().startsWith(QStringLiteral("Update Succeeded, but")), qPrintable(line->text()));
        QVERIFY2(ShowsWhole(line), qPrintable(line->text()));
    }
    QVERIFY(!captionsAway.isEmpty());
    // No percentage stood under "Rebooting the module..." on any panel.
    QCOMPARE(percentagesAway, 0);
    for (const QString& caption : captionsAway) {
        QVERIFY2(!caption.contains(QStringLiteral("Version")), qPrintable(caption));
    }
    // Nor does the USB plate say the device is connected while it is away.
    QCOMPARE(platesAway.filter(QStringLiteral("Connected")), QStringList());
    // Back, it is.
    QString plateBack;
    Access::withPanel(w, [&plateBack](auto* ui) { plateBack = UsbPlateText(ui); });
    QCOMPARE(plateBack, QStringLiteral("Connected"));
}

void TestUpdateEnd::deviceBackAfterTheEndOfWaitScan_data()
{
    QTest::addColumn<bool>("newVersion");
    QTest::addColumn<QString>("text");
    QTest::newRow("same version") << false << kSameVersionText;
    QTest::newRow("new version") << true << kNewVersionText;
}

// The wait ends, and its scan finds nothing, before the device is back from its restart: once it
// is, what it shows replaces the failure, and no text of the wait stands.
void TestUpdateEnd::deviceBackAfterTheEndOfWaitScan()
{
    QFETCH(bool, newVersion);
    QFETCH(QString, text);
    devsim::DeviceOptions options = UpdatableOptions("SN-LATER");
    if (!newVersion) {
        options.update.newFirmwareVersion.clear();
    }
    options.update.rebootDelayMs = 8000;
    MainWindow& w = Connected(options);
    Access::reconnectStage(w)->mRebootTimeoutMs = 1500;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor([&w] { return ChainIdle(w); }, 180000));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-LATER")));
    const auto told = [&w, &text] {
        return text.startsWith(StatusLine(w)) || StatusLine(w) == text || StatusLabel(w)->toolTip() == text;
    };
    QVERIFY2(QTest::qWaitFor(told, 60000), qPrintable(StatusLine(w)));
    QVERIFY(QTest::qWaitFor([&w] { return Access::pendingReleases(w).isEmpty(); }, 30000));
    QStringList shown{StatusLine(w), ProgressMessage(w), Access::fallbackProgressMessage(w)};
    shown << OpenBoxTexts();
    for (const QString& line : shown) {
        for (const char* stale : {"Update Failed", "Could not reconnect", "Looking for the device"}) {
            QVERIFY2(!line.contains(QLatin1String(stale)), qPrintable(line));
        }
    }
    QVERIFY2(ProgressMessage(w).startsWith(QStringLiteral("Update Succeeded")),
             qPrintable(ProgressMessage(w)));
    QCOMPARE(Access::updateErrorCode(w), 0);
    // No percentage under the end, on the device's panel or any other.
    for (QProgressBar* bar : Access::progressBars(w)) {
        QVERIFY2(!bar->isTextVisible(), qPrintable(bar->text()));
    }
}

// The device is pulled out while the update's confirmation is open: the text that says so is still
// on the status line once the scan that the removal started has run.
void TestUpdateEnd::wentAwayTextStaysUntilTheUserActs()
{
    MainWindow& w = Connected(UpdatableOptions("SN-PULLED"));
    const int port = mDevices.back().port;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    answerer.whileOpen[QStringLiteral("Software Update Confirmation")] = [this, port] {
        mBed->unplug(port);
        (void)QTest::qWaitFor([this, port] { return !mBed->isPlugged(port); }, 30000);
    };
    DebugLineCapture debug;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor(
        [&] { return ChainIdle(w) && answerer.sawTitle(QStringLiteral("Software Update Confirmation")); },
        120000));
    const QString wentAway =
        QStringLiteral("The device went away while the update's dialog was open; the update did not start.");
    QCOMPARE(StatusLine(w), wentAway);
    for (QProgressBar* bar : Access::progressBars(w)) {
        QVERIFY2(!bar->isTextVisible(), qPrintable(bar->text()));
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !debug.linesWith({"emitting DeviceRemovedSignal"}).isEmpty() &&
                   !Access::discoverThread(w)->isRunning() &&
                   Access::form(w).mGlobalDeviceComboBox->count() == 0;
        },
        60000));
    // The scan's own end comes through the event loop after the thread has finished.
    QVERIFY(QTest::qWaitFor([&] { return Access::statusTimer(w)->isActive(); }, 30000));
    QCOMPARE(StatusLine(w), wentAway);
}

// The device answers the restart request but does not restart; it is pulled out during the wait and
// plugged in again, unchanged, once the wait has ended without it. Its upload request and update
// state are still the update's: it did not restart, and no success is told.
void TestUpdateEnd::unpluggedAtTheRestartAndBackUnchangedIsNoSuccess()
{
    devsim::DeviceOptions options = UpdatableOptions("SN-UNCHANGED");
    options.update.ignoresReboot = true;
    MainWindow& w = Connected(options);
    const int port = mDevices.back().port;
    Access::reconnectStage(w)->mRebootTimeoutMs = 300000;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor(
        [&w] { return ProgressMessage(w).startsWith(QStringLiteral("Rebooting the module...")); }, 120000));
    mBed->unplug(port);
    QVERIFY(QTest::qWaitFor([&w] { return Access::updatedDevicePortGone(w); }, 30000));
    Access::reconnectStage(w)->mRebootTimeoutMs = 0;
    QVERIFY(QTest::qWaitFor([&w] { return ChainIdle(w); }, 180000));
    QVERIFY2(EndTextsShown(w).join(QLatin1Char('|')).contains(QStringLiteral("not seen again")),
             qPrintable(StatusLine(w)));

    QVERIFY(mBed->replug(port));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-UNCHANGED")));
    // Its claim is settled: the request goes back, and nothing is left in the record.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Access::pendingReleases(w).isEmpty() &&
                   Device().value(devsim::ids::kUploadRequest)->toInt() == 0U;
        },
        30000));
    QVERIFY(
        QTest::qWaitFor([&w] { return StatusLine(w).contains(QStringLiteral("did not restart")); }, 30000));
    QStringList shown = EndTextsShown(w);
    for (const DialogAnswerer::Seen& seen : std::as_const(answerer.seen)) {
        shown << seen.text;
    }
    for (const QString& line : std::as_const(shown)) {
        QVERIFY2(!line.contains(QStringLiteral("Succeeded")), qPrintable(line));
    }
    QCOMPARE(Access::updateErrorCode(w), int(eUpdateReconnectFailed));
}

// The device ignores the restart request and is found as it was: "did not restart". The user
// restarts it as the text advises, and it comes back on the new firmware: the success replaces the
// failure everywhere it was shown, the code included.
void TestUpdateEnd::notRestartedThenBackOnNewFirmwareIsTheSuccess()
{
    devsim::DeviceOptions options = UpdatableOptions("SN-RESTARTED");
    options.update.ignoresReboot = true;
    MainWindow& w = Connected(options);
    const int port = mDevices.back().port;
    Access::reconnectStage(w)->mRebootTimeoutMs = 1500;
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor([&w] { return ChainIdle(w); }, 180000));
    QVERIFY2(EndTextsShown(w).join(QLatin1Char('|')).contains(QStringLiteral("did not restart")),
             qPrintable(StatusLine(w)));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Access::pendingReleases(w).isEmpty() &&
                   Device().value(devsim::ids::kUploadRequest)->toInt() == 0U;
        },
        30000));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-RESTARTED")));

    mBed->unplug(port);
    QVERIFY(QTest::qWaitFor([this, port] { return !mBed->isPlugged(port); }, 30000));
    Device().withCore([](devsim::DeviceCore& core) { core.rebooted(); });
    QVERIFY(mBed->replug(port));
    QVERIFY(WaitConnected(w, QStringLiteral("SN-RESTARTED")));
    QVERIFY2(
        QTest::qWaitFor(
            [&w] { return StatusLine(w) == kNewVersionText || StatusLabel(w)->toolTip() == kNewVersionText; },
            60000),
        qPrintable(StatusLine(w)));
    for (const QString& line : EndTextsShown(w)) {
        for (const char* stale : {"Update Failed", "did not restart", "Restart it"}) {
            QVERIFY2(!line.contains(QLatin1String(stale)), qPrintable(line));
        }
    }
    QVERIFY2(ProgressMessage(w).startsWith(QStringLiteral("Update Succeeded")),
             qPrintable(ProgressMessage(w)));
    QCOMPARE(Access::updateErrorCode(w), 0);
}

// An earlier update's commit may still run on the device: the refusal that says what to do is read
// whole, on the status line or in its tool tip, and the line shows nothing cut.
void TestUpdateEnd::refusalWhileACommitMayRunReadsWhole()
{
    Preferences()->setValue(QStringLiteral("pendingUploadReleaseCommitted"),
                            QStringList{QStringLiteral("SN-COMMITTING")});
    MainWindow& w = Connected(UpdatableOptions("SN-COMMITTING"));
    Device().setValue(devsim::ParamKey(devsim::ids::kCommitState), 1U);
    DialogAnswerer answerer;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor([&w] { return !StatusLine(w).isEmpty() && ChainIdle(w); }, 30000));
    QCOMPARE(Access::updateErrorCode(w), int(eUpdateUploadUnavailable));
    QVERIFY2(ShowsWhole(StatusLabel(w)), qPrintable(StatusLine(w)));
    QVERIFY2(StatusLine(w) == kCommitMayRunText || StatusLabel(w)->toolTip() == kCommitMayRunText,
             qPrintable(StatusLine(w)));
    QVERIFY(!answerer.sawTitle(QStringLiteral("Upload a file")));
}

// After a success, Browse... and Escape in its file dialog: the end is the abort, and what the
// window shows says so; nothing still tells the earlier success.
void TestUpdateEnd::browseLeftAfterASuccessIsToldAsItsCode()
{
    MainWindow& w = Connected(UpdatableOptions("SN-ESCAPE"));
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor([&w] { return ChainIdle(w); }, 180000));
    QCOMPARE(Access::updateErrorCode(w), 0);
    QCOMPARE(StatusLine(w), kNewVersionText);
    QVERIFY(WaitConnected(w, QStringLiteral("SN-ESCAPE")));

    answerer.fileToChoose.clear();
    PressUpdate(w);
    QVERIFY(QTest::qWaitFor(
        [&] { return ChainIdle(w) && answerer.countOf(QStringLiteral("Upload a file")) == 2; }, 60000));
    QCOMPARE(Access::updateErrorCode(w), int(eUpdateAborted));
    QCOMPARE(StatusLine(w), UpdateTexts::ErrorString(eUpdateAborted));
    for (const QString& line : EndTextsShown(w)) {
        QVERIFY2(!line.contains(QStringLiteral("Succeeded")), qPrintable(line));
    }
}

ORV_APP_TEST_MAIN(TestUpdateEnd)
#include "tst_update_end.moc"
