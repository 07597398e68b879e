// The main window's place on its screen: a saved place from a larger or another screen, or a
// default that does not fit, is fitted into the screen's available area. On its own in a process:
// every window on the USB test bed adds to umockdev's descriptor map, whose room the window tests
// use up.
#include "AppTestSupport.h"

#include <QScreen>
#include <QtTest>

class TestPlacement : public WindowOnTestBed
{
    Q_OBJECT

private slots:
    void init() { SetUpBed(); }
    void cleanup() { TearDownBed(); }
    void windowPlacedOffTheScreenOpensInsideIt_data();
    void windowPlacedOffTheScreenOpensInsideIt();
};

void TestPlacement::windowPlacedOffTheScreenOpensInsideIt_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::newRow("beyond the bottom right") << QPoint(5000, 5000);
    QTest::newRow("beyond the top left") << QPoint(-3000, -3000);
    QTest::newRow("partly off the right") << QPoint(1700, 100);
    QTest::newRow("partly off the bottom") << QPoint(100, 1000);
}

// A saved place from a larger or another screen: the window opens whole on its screen.
void TestPlacement::windowPlacedOffTheScreenOpensInsideIt()
{
    QFETCH(QPoint, saved);
    Preferences()->setValue(QStringLiteral("position"), saved);
    MainWindow& w = OpenWindow();
    QVERIFY(WaitForFirstScan(w));
    QTRY_VERIFY(w.isVisible());
    QCoreApplication::processEvents();
    const QRect available = w.screen()->availableGeometry();
    QVERIFY2(available.contains(w.frameGeometry()),
             qPrintable(QStringLiteral("window at %1,%2 %3x%4 on %5x%6")
                            .arg(w.frameGeometry().x())
                            .arg(w.frameGeometry().y())
                            .arg(w.frameGeometry().width())
                            .arg(w.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
}

ORV_APP_TEST_MAIN(TestPlacement)
#include "tst_placement.moc"
