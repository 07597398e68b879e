// The update's claim of the device and its release when one answer is lost: Browse... still opens the
// file dialog, and Escape in the dialog or a close while it is open still leaves the device free at
// the device itself, not only in this computer's record.
#include "UpdateTestSupport.h"

#include "CloseOnSignal.h"
#include "ParamDefaults.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

using Access = MainWindowTestAccess;

namespace {

const QString kFileDialogTitle = QStringLiteral("Upload a file");

// The answer to the device's `skip`+1-th write of `param` is lost: the device never takes it.
devsim::Fault LostWrite(uint32_t param, int skip)
{
    return {devsim::FaultKind::Silence, "PSID", 1, "", {}, 0, 0, param, skip};
}

// Asks the program to close, as a termination signal does, once the file dialog shows.
void CloseWhenTheFileDialogShows(QTimer& closer, bool& closeAsked)
{
    QObject::connect(&closer, &QTimer::timeout, [&closeAsked] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(window) && window->isVisible() && !closeAsked) {
                closeAsked = true;
                ::raise(SIGTERM);
            }
        }
    });
    closer.start(20);
}

} // namespace

class TestUpdateClaim : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void browseOpensTheDialogAfterALostAnswer_data();
    void browseOpensTheDialogAfterALostAnswer();
    void deviceFreedAfterALostAnswer_data();
    void deviceFreedAfterALostAnswer();
    void deviceLosingEveryFifthAnswer_data();
    void deviceLosingEveryFifthAnswer();

private:
    void BrowseAndLeaveTheDialog(MainWindow& w, bool close, const DialogAnswerer* answerer, int dialogs);
};

// Browse... once more and leave its dialog: Escape (the answerer's) or, with close, a termination
// signal while it shows. Either way the device ends at upload request 0 and the record empty.
void TestUpdateClaim::BrowseAndLeaveTheDialog(MainWindow& w, bool close, const DialogAnswerer* answerer,
                                              int dialogs)
{
    QTimer closer;
    bool closeAsked = false;
    if (close) {
        QVERIFY(CloseOnTerminationSignals(w));
        CloseWhenTheFileDialogShows(closer, closeAsked);
    }
    PressUpdate(w);
    if (close) {
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(closeAsked);
        mWindow.reset();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 60000);
        QCOMPARE(answerer->countOf(kFileDialogTitle), dialogs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Device().value(devsim::ids::kUploadRequest)->toInt(), 0U, 30000);
    QVERIFY(Preferences()->value(QStringLiteral("pendingUploadRelease")).toStringList().isEmpty());
}

// Browse... claims the device's upload space and marks the upload pending before the dialog: one of
// those answers lost costs a try, and the dialog opens.
void TestUpdateClaim::browseOpensTheDialogAfterALostAnswer_data()
{
    QTest::addColumn<uint32_t>("param");
    QTest::newRow("the claim's answer lost") << devsim::ids::kUploadRequest;
    QTest::newRow("the upload-pending state's answer lost") << devsim::ids::kUpdateState;
}

void TestUpdateClaim::browseOpensTheDialogAfterALostAnswer()
{
    QFETCH(uint32_t, param);
    MainWindow& w = Connected(UpdatableOptions("SN-CLAIM"));
    Device().addFault(LostWrite(param, 0));
    DialogAnswerer answerer;
    PressUpdate(w);
    QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 60000);
    QCOMPARE(answerer.countOf(kFileDialogTitle), 1);
    // The dialog, left with Escape, gives the claim back.
    QTRY_COMPARE_WITH_TIMEOUT(Device().value(devsim::ids::kUploadRequest)->toInt(), 0U, 30000);
    QVERIFY(Access::pendingReleases(w).isEmpty());
}

// After the dialog the device is marked failed and its upload request set back to 0. With one of
// those answers lost, whether the user pressed Escape or the program was told to close while the
// dialog was open, the device reads upload request 0 and the record holds nothing.
void TestUpdateClaim::deviceFreedAfterALostAnswer_data()
{
    QTest::addColumn<bool>("close");
    QTest::addColumn<uint32_t>("param");
    for (const bool close : {false, true}) {
        const char* how = close ? "close with the dialog open" : "Escape in the dialog";
        QTest::addRow("%s, the failed state's answer lost", how) << close << devsim::ids::kUpdateState;
        QTest::addRow("%s, the release's answer lost", how) << close << devsim::ids::kUploadRequest;
    }
}

void TestUpdateClaim::deviceFreedAfterALostAnswer()
{
    QFETCH(bool, close);
    QFETCH(uint32_t, param);
    MainWindow& w = Connected(UpdatableOptions("SN-FREE"));
    // The first write of each is the claim's (upload request 1, upload pending); the second is lost.
    Device().addFault(LostWrite(param, 1));
    std::unique_ptr<DialogAnswerer> answerer;
    if (!close) {
        answerer = std::make_unique<DialogAnswerer>();
    }
    BrowseAndLeaveTheDialog(w, close, answerer.get(), 1);
}

// A device that loses every fifth answer loses one on each Browse..., on another request each
// time (the poll's requests between them move the count): reads as well as writes. Each Browse...
// opens the dialog; Escape in it, or a close while it is open, leaves the device at upload request
// 0 and the record empty.
void TestUpdateClaim::deviceLosingEveryFifthAnswer_data()
{
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("browses");
    QTest::newRow("Escape in the dialog, Browse... after Browse...") << false << 5;
    QTest::newRow("close with the dialog open") << true << 1;
}

void TestUpdateClaim::deviceLosingEveryFifthAnswer()
{
    QFETCH(bool, close);
    QFETCH(int, browses);
    MainWindow& w = Connected(UpdatableOptions("SN-LOSSY"));
    LoseEveryNthAnswer(Device(), 5, 5000);
    DialogAnswerer answerer;
    for (int browse = 1; browse < browses; ++browse) {
        PressUpdate(w);
        QTRY_VERIFY_WITH_TIMEOUT(ChainIdle(w), 60000);
        QCOMPARE(answerer.countOf(kFileDialogTitle), browse);
        QTRY_COMPARE_WITH_TIMEOUT(Device().value(devsim::ids::kUploadRequest)->toInt(), 0U, 30000);
        QVERIFY(Access::pendingReleases(w).isEmpty());
    }
    BrowseAndLeaveTheDialog(w, close, &answerer, browses);
}

ORV_APP_TEST_MAIN(TestUpdateClaim)
#include "tst_update_claim.moc"
