// The update's progress as one value: the phases its verbs pass through, which end holds, and the
// return of a device not seen again, also once the chain is over.
#include "UpdateProgress.h"

#include <QtTest>

using Phase = UpdateProgress::Phase;
using End = UpdateProgress::End;

class TestUpdateProgress : public QObject
{
    Q_OBJECT

private slots:
    void chainPassesThroughItsPhases();
    void firstEndHolds();
    void deviceBackReplacesNotSeenAgainOnly_data();
    void deviceBackReplacesNotSeenAgainOnly();
    void startForgetsTheLastChain();
};

void TestUpdateProgress::chainPassesThroughItsPhases()
{
    UpdateProgress update;
    QCOMPARE(update.phase(), Phase::Idle);
    QVERIFY(!update.Running());
    update.Start();
    QCOMPARE(update.phase(), Phase::Transferring);
    QVERIFY(update.Running() && !update.WaitsForDevice());
    update.MarkCommitted();
    update.AwaitRestart();
    QVERIFY(update.WaitsForDevice());
    update.LookForDevice();
    QCOMPARE(update.phase(), Phase::LookingForDevice);
    QVERIFY(update.WaitsForDevice());
    QVERIFY(!update.RestartScanEnded());
    update.EndRestartScan(); // no scan asked for: nothing ended
    QVERIFY(!update.RestartScanEnded());
    update.AskRestartScan();
    update.EndRestartScan();
    QVERIFY(update.RestartScanEnded());
    QVERIFY(update.MarkBack({QStringLiteral("back"), {}}));
    update.BeginEnd();
    QCOMPARE(update.phase(), Phase::Ending);
    QVERIFY(update.Running() && !update.WaitsForDevice());
    update.Finish();
    QVERIFY(!update.Running());
    QVERIFY(update.Succeeded());
    QCOMPARE(update.Code(), int(eUpdateSucceeded));
}

void TestUpdateProgress::firstEndHolds()
{
    UpdateProgress update;
    update.Start();
    update.Fail(eUpdateVerificationFailed, {QStringLiteral("first"), {}});
    update.Decline();
    update.Fail(eUpdateCommitFailed);
    QCOMPARE(update.end(), End::Failed);
    QCOMPARE(update.Code(), int(eUpdateVerificationFailed));
    QCOMPARE(update.EndText().text, QStringLiteral("first"));
    QVERIFY(!update.MarkBack({}));
    QCOMPARE(update.end(), End::Failed);
}

void TestUpdateProgress::deviceBackReplacesNotSeenAgainOnly_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("not seen again") << int(End::NotSeenAgain) << true;
    QTest::newRow("not restarted") << int(End::NotRestarted) << false;
}

// Also once the chain is over, and after a refusal of another attempt.
void TestUpdateProgress::deviceBackReplacesNotSeenAgainOnly()
{
    QFETCH(int, end);
    QFETCH(bool, replaced);
    UpdateProgress update;
    update.Start();
    update.MarkCommitted();
    update.AwaitRestart();
    if (End(end) == End::NotSeenAgain) {
        update.EndNotSeenAgain({QStringLiteral("not seen"), QStringLiteral("short")});
    } else {
        update.EndNotRestarted({QStringLiteral("as it was"), {}});
    }
    update.BeginEnd();
    update.Finish();
    update.Refuse(eUpdateNotConnected);
    QCOMPARE(update.Code(), int(eUpdateNotConnected));
    QCOMPARE(update.MarkBack({QStringLiteral("back"), {}}), replaced);
    QCOMPARE(update.Succeeded(), replaced);
    if (replaced) {
        QCOMPARE(update.Code(), int(eUpdateSucceeded));
        QCOMPARE(update.EndText().text, QStringLiteral("back"));
    }
}

void TestUpdateProgress::startForgetsTheLastChain()
{
    UpdateProgress update;
    update.Start();
    update.HoldStageForScan();
    update.NotePortGone();
    update.NoteSeenUnchanged();
    update.AllowRelease(true);
    update.HoldEnd(true);
    update.OweRelease(true);
    update.Fail(eUpdateRebootFailed);
    update.Finish();
    update.Start();
    QVERIFY(!update.Ended());
    QVERIFY(!update.TakeHeldStage());
    QVERIFY(!update.PortGone() && !update.SeenUnchanged() && !update.MayRelease() && !update.EndHeld());
    // A release owed is the device's, whatever attempt comes next: only the start handler clears it.
    QVERIFY(update.ReleaseOwed());
}

QTEST_GUILESS_MAIN(TestUpdateProgress)
#include "tst_updateprogress.moc"
