// The update's steps on a device that loses answers: each lost answer costs a try, not the update,
// and the updated device's return is told as soon as it is read, not when the wait runs out.
#include "UpdateTestSupport.h"

#include "ParamDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using Access = MainWindowTestAccess;

namespace {

const QString kSucceeded = QStringLiteral("Update Succeeded: the device now runs firmware version 3.2.0.1.");
// How soon after the device's return its outcome is told, on a quiet machine.
constexpr qint64 kToldAfterReturnMs = 40000;

} // namespace

class TestUpdateSteps : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void deviceLosingAnswersIsUpdated_data();
    void deviceLosingAnswersIsUpdated();
    void returnToldOnceRead_data();
    void returnToldOnceRead();

private:
    QTemporaryDir mFolder;
    QString mImage;
};

void TestUpdateSteps::initTestCase()
{
    QVERIFY(mFolder.isValid());
    mImage = mFolder.filePath(QStringLiteral("image.orvs"));
    QFile file(mImage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 's'));
}

// From Browse... to the device's return the device loses every fifth answer, or one in five at
// random, but those to its commit and restart requests: the update ends in the success with the new
// version (at random, or told as the device not answering), and the device is left at upload
// request 0.
void TestUpdateSteps::deviceLosingAnswersIsUpdated_data()
{
    QTest::addColumn<int>("every");
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("every fifth answer lost") << 5 << 0U;
    // Seed 1 meets, soon after Browse..., a request lost on every try: the end told as not answered.
    for (const unsigned seed : {1U, 2U, 3U, 4U}) {
        QTest::addRow("one in five lost at random, seed %u", seed) << 0 << seed;
    }
}

void TestUpdateSteps::deviceLosingAnswersIsUpdated()
{
    QFETCH(int, every);
    QFETCH(unsigned, seed);
    MainWindow& w = Connected(UpdatableOptions("SN-LOSSY-UPDATE"));
    // The commit and restart requests keep their own handling of a lost answer (each may have been
    // carried out, and is not sent twice): told as such, tested on their own.
    const std::vector<uint32_t> spared{devsim::ids::kCommitRequest, devsim::ids::kReboot};
    if (every > 0) {
        LoseEveryNthAnswer(Device(), every, 4000, spared);
    } else {
        LoseAnswersAtRandom(Device(), 5, seed, 20000, spared);
    }
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 400000);
    // Whatever the end, the device is free.
    QTRY_COMPARE_WITH_TIMEOUT(Device().value(devsim::ids::kUploadRequest)->toInt(), 0U, 60000);
    // A request gets a bounded number of tries, so at one answer in five lost at random, one in
    // some 600 requests still goes unanswered (0.2^4), and an update makes dozens: which request
    // draws that run depends on how many poll requests the seed's losses fell on before it, that is
    // on timing. Such an end must be told as the device not answering, never as the transfer or the
    // image failing. Every fifth answer lost never loses one request four times: that update must
    // succeed.
    if (every == 0 && Access::updateErrorCode(w) != 0) {
        const QString told = ProgressMessage(w) + " | " + StatusLine(w);
        QVERIFY2(told.contains(QStringLiteral("did not answer")), qPrintable(told));
        qInfo("The update ended on a request that was never answered: %s", qPrintable(told));
        return;
    }
    QVERIFY2(Access::updateErrorCode(w) == 0, qPrintable(ProgressMessage(w) + " | " + StatusLine(w)));
    QCOMPARE(ProgressMessage(w), kSucceeded);
    std::string version;
    Device().withCore([&version](devsim::DeviceCore& core) { version = core.firmwareVersion(); });
    QCOMPARE(version, std::string("3.2.0.1"));
    QVERIFY(answerer.sawTitle(QStringLiteral("Confirm Update")));
}

// The device comes back during the wait, and its return is told within a bound of its return,
// far inside the wait's own: back on the new version with the answer to its connection's serial
// number read lost, the success; back on its port still showing the update's states (its port gone
// and back, never restarted), "did not restart".
void TestUpdateSteps::returnToldOnceRead_data()
{
    QTest::addColumn<bool>("restarts");
    QTest::addColumn<QString>("told");
    QTest::newRow("new version, the connection's serial read lost") << true << kSucceeded;
    QTest::newRow("port gone and back, still committing") << false << QStringLiteral("did not restart");
}

void TestUpdateSteps::returnToldOnceRead()
{
    QFETCH(bool, restarts);
    QFETCH(QString, told);
    devsim::DeviceOptions options = UpdatableOptions("SN-RETURN");
    options.update.rebootDelayMs = 3000;
    options.update.ignoresReboot = !restarts;
    MainWindow& w = Connected(options);
    const int port = mDevices.back().port;
    QCOMPARE(Access::reconnectStage(w)->mRebootTimeoutMs.load(), ReconnectThread::kRebootTimeoutMs);
    DialogAnswerer answerer;
    answerer.fileToChoose = mImage;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ProgressMessage(w).startsWith(QStringLiteral("Rebooting the module...")),
                             120000);
    QElapsedTimer sinceReturn;
    if (restarts) {
        // The scan's read of the serial number is answered; the connection's, the next, is lost.
        devsim::Fault lost{devsim::FaultKind::Silence, "PGNM", 1, "", {}, 0, 0, 0, 1};
        lost.name = "eParamID_FormattedSerialNumber";
        Device().addFault(lost);
        sinceReturn.start();
    } else {
        mBed->unplug(port);
        QTRY_VERIFY_WITH_TIMEOUT(Access::updatedDevicePortGone(w), 30000);
        QVERIFY(mBed->replug(port));
        sinceReturn.start();
    }
    const auto toldShown = [&w, &told] {
        return StatusLine(w).contains(told) || Access::form(w).mGlobalStatusLabel->toolTip().contains(told);
    };
    QVERIFY2(QTest::qWaitFor(toldShown, kToldAfterReturnMs * kLooseGapFactor), qPrintable(StatusLine(w)));
    qInfo("Told %lld ms after the return", sinceReturn.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 60000);
    QCOMPARE(Access::updateErrorCode(w), restarts ? 0 : int(eUpdateReconnectFailed));
    QTRY_COMPARE_WITH_TIMEOUT(Device().value(devsim::ids::kUploadRequest)->toInt(), 0U, 30000);
}

ORV_APP_TEST_MAIN(TestUpdateSteps)
#include "tst_update_steps.moc"
