// The main form with all 25 panels built into its containers, the About box and the event dumper.
#include "CEventDumper.h"
#include "NoBrowser.h"
#include "PanelForms.h"
#include "TolviAbout.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QTextBrowser>
#include <QtTest>

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Filled in call order; the product-page test expects exactly one entry after a single click.
    QList<QUrl> urls;

public slots:
    // Must stay a slot, because QDesktopServices::setUrlHandler calls it by the name "open" with
    // the URL as its only argument.
    void open(const QUrl& url) { urls << url; }
};

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void containersHoldEveryPanel();
    void registerGroup();
    void focusOrder();
    void aboutBox();
    void aboutButtonOpensProductPage();
    void aboutButtonTellsWhenNothingOpened();
    void eventDumperLogsAndPassesEvents();
};

namespace {

// Container names in the order the main form creates them as children of the window;
// containersHoldEveryPanel compares this list element by element, so both order and contents must
// match.
const QStringList kContainers = {
    "mPelmoraWidget",        "mUnknownWidget",       "mDrumelWidget",         "mDrumelPlusWidget",
    "mVeskarCP40Widget",     "mVeskarCP80Widget",    "mVeskar1604Widget",     "mVeskar1616Widget",
    "mVeskar3232Widget",     "mVeskar6464Widget",    "mVeskar1616_12gWidget", "mVeskar3232_12gWidget",
    "mVeskar6464_12gWidget", "mTalvek1gHdmiWidget",  "mTalvek1gSdiWidget",    "mDemrak1gHdmiWidget",
    "mDemrak1gSdiWidget",    "mTalvek10gHdmiWidget", "mTalvek10g2HdmiWidget", "mTalvek10g2SdiWidget",
    "mDemrak10g2HdmiWidget", "mDemrak10g2SdiWidget", "mVimbrelWidget",        "mSarvel12gamWidget",
    "mTalvek25Widget"};

// What the main window holds: the main form and one record per panel, each set up into its container.
struct Window
{
    // Owns every widget that the records below point into; as the first member it is built before
    // them and destroyed after them.
    QMainWindow window;
    // The main form's record; its setupUi creates the container widgets that each panel record
    // below is built into.
    Ui_MainWindowUi ui;
    Ui_UnknownUi unknown;
    Ui_PelmoraUi pelmora;
    Ui_DrumelUi drumel;
    Ui_DrumelPlusUi drumelPlus;
    Ui_VeskarCP40Ui cp40;
    Ui_VeskarCP80Ui cp80;
    Ui_Veskar1604Ui v1604;
    Ui_Veskar1616Ui v1616;
    Ui_Veskar3232Ui v3232;
    Ui_Veskar6464Ui v6464;
    Ui_Veskar1616_12gUi v1616_12g;
    Ui_Veskar3232_12gUi v3232_12g;
    Ui_Veskar6464_12gUi v6464_12g;
    Ui_Talvek1gHdmiUi talvek1gHdmi;
    Ui_Talvek1gSdiUi talvek1gSdi;
    Ui_Demrak1gHdmiUi demrak1gHdmi;
    Ui_Demrak1gSdiUi demrak1gSdi;
    Ui_Talvek10gHdmiUi talvek10gHdmi;
    Ui_Talvek10g2HdmiUi talvek10g2Hdmi;
    Ui_Talvek10g2SdiUi talvek10g2Sdi;
    Ui_Demrak10g2HdmiUi demrak10g2Hdmi;
    Ui_Demrak10g2SdiUi demrak10g2Sdi;
    Ui_VimbrelUi vimbrel;
    Ui_Sarvel10gamUi sarvel;
    Ui_Talvek25Ui talvek25;

    // The main form must be set up first: each panel's setupUi receives a container pointer from
    // ui, and that pointer exists only after ui.setupUi(&window) has created the container.
    Window()
    {
        ui.setupUi(&window);
        // Each panel builds its widgets inside its own container, so a search on a container
        // reaches that panel's tab widget and nothing from the other panels.
        unknown.setupUi(ui.mUnknownWidget);
        pelmora.setupUi(ui.mPelmoraWidget);
        drumel.setupUi(ui.mDrumelWidget);
        drumelPlus.setupUi(ui.mDrumelPlusWidget);
        cp40.setupUi(ui.mVeskarCP40Widget);
        cp80.setupUi(ui.mVeskarCP80Widget);
        v1604.setupUi(ui.mVeskar1604Widget);
        v1616.setupUi(ui.mVeskar1616Widget);
        v3232.setupUi(ui.mVeskar3232Widget);
        v6464.setupUi(ui.mVeskar6464Widget);
        v1616_12g.setupUi(ui.mVeskar1616_12gWidget);
        v3232_12g.setupUi(ui.mVeskar3232_12gWidget);
        v6464_12g.setupUi(ui.mVeskar6464_12gWidget);
        talvek1gHdmi.setupUi(ui.mTalvek1gHdmiWidget);
        talvek1gSdi.setupUi(ui.mTalvek1gSdiWidget);
        demrak1gHdmi.setupUi(ui.mDemrak1gHdmiWidget);
        demrak1gSdi.setupUi(ui.mDemrak1gSdiWidget);
        talvek10gHdmi.setupUi(ui.mTalvek10gHdmiWidget);
        talvek10g2Hdmi.setupUi(ui.mTalvek10g2HdmiWidget);
        talvek10g2Sdi.setupUi(ui.mTalvek10g2SdiWidget);
        demrak10g2Hdmi.setupUi(ui.mDemrak10g2HdmiWidget);
        demrak10g2Sdi.setupUi(ui.mDemrak10g2SdiWidget);
        vimbrel.setupUi(ui.mVimbrelWidget);
        sarvel.setupUi(ui.mSarvel12gamWidget);
        talvek25.setupUi(ui.mTalvek25Widget);
    }
};

} // namespace

// Collects every URL passed to it, so a test can see what the About button asked the desktop
// services to open without any browser starting.
void TestMainForm::containersHoldEveryPanel()
{
    Window w;
    QCOMPARE(w.window.objectName(), QString("MainWindowUi"));
    QCOMPARE(w.window.windowTitle(), QString("ORV Tolvi-Setup"));
    QCOMPARE(w.window.size(), QSize(709, 667));

    // Direct children whose names end in "Widget" are the panel containers; children() keeps
    // creation order, so a container that is missing, extra or moved changes the compared list.
    QStringList containers;
    for (QObject* child : w.window.children()) {
        if (child->objectName().endsWith("Widget") && child->objectName() != "mGlobalDeviceComboBox") {
            containers << child->objectName();
        }
    }
    QCOMPARE(containers, kContainers);
    for (const QString& name : kContainers) {
        // FindDirectChildrenOnly requires each container to sit directly under the window, not
        // nested inside another panel.
        auto* container = w.window.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(container->isEnabled());
        QCOMPARE(container->pos(), QPoint(0, 40));
        // Every panel keeps the container's name and builds its tab widget into it.
        QVERIFY2(container->findChild<QTabWidget*>("mGroupBox", Qt::FindDirectChildrenOnly),
                 qPrintable(name));
    }
    QCOMPARE(w.ui.mTalvek25Widget->size(), QSize(709, 506));
    QCOMPARE(w.ui.mUnknownWidget->size(), QSize(709, 470));
    // Reading the class name from the meta-object checks for the promoted combo class, not just
    // for a plain combo box.
    QCOMPARE(QString(w.ui.mGlobalDeviceComboBox->metaObject()->className()), QString("ORVComboBox"));
    QCOMPARE(w.ui.mGlobalDeviceComboBox->minimumSize(), QSize(281, 26));
    QCOMPARE(w.ui.mGlobalStatusLabel->text(), QString("Global status information goes here."));
    QCOMPARE(w.ui.mImageSafebootModeLabel->text(), QString("SAFEBOOT MODE"));
    QVERIFY(w.ui.mAutoUpdateCheckBox->isChecked());
}

void TestMainForm::registerGroup()
{
    Window w;
    QWidget* group = w.ui.mRegisterGroupBox;
    const auto widgets = group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Sixteen rows of four widgets each (address, value, poke button, peek label) make 64 direct
    // children; the remaining four are other widgets of the group.
    QCOMPARE(widgets.size(), 68);
    // Row n presets its address field to n in decimal; for example row 12 shows "12" and accepts
    // up to four characters, while the value field holds two.
    for (int n = 0; n < 16; ++n) {
        auto* address = group->findChild<QLineEdit*>(QString("mAddressLineEdit%1").arg(n));
        auto* value = group->findChild<QLineEdit*>(QString("mPokeValueLineEdit%1").arg(n));
        QVERIFY(address && value);
        QCOMPARE(address->text(), QString::number(n));
        QCOMPARE(address->maxLength(), 4);
        QCOMPARE(value->text(), QString("00"));
        QCOMPARE(value->maxLength(), 2);
        QCOMPARE(group->findChild<QPushButton*>(QString("mPokePushButton%1").arg(n))->text(), QString(">"));
        QCOMPARE(group->findChild<QLabel*>(QString("mPeekValueLabel%1").arg(n))->text(), QString("00"));
    }
    // The application hides the group, Update All and Auto Update; the form builds them.
    QVERIFY(!group->isHidden());
    QVERIFY(!w.ui.mUpdateAllButton->isHidden());
}

void TestMainForm::focusOrder()
{
    Window w;
    // Only these names are tracked: the device combo, then address, value and poke button for each
    // row, then Update All and Auto Update, which makes 1 + 48 + 2 = 51 names.
    QStringList expected{"mGlobalDeviceComboBox"};
    for (int n = 0; n < 16; ++n) {
        expected << QString("mAddressLineEdit%1").arg(n) << QString("mPokeValueLineEdit%1").arg(n)
                 << QString("mPokePushButton%1").arg(n);
    }
    expected << "mUpdateAllButton"
             << "mAutoUpdateCheckBox";
    QStringList chain;
    QWidget* start = w.ui.mGlobalDeviceComboBox;
    QWidget* widget = start;
    // The focus chain is circular, so the walk ends when it returns to the start. Only the first
    // visit of each tracked name is kept and every other widget is skipped, so the result shows
    // relative order only.
    do {
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(chain, expected);
}

void TestMainForm::aboutBox()
{
    // The icon comes from the compiled-in resources; a null pixmap means the resource is not
    // there.
    QPixmap pixmap(":/media/images/icon.png");
    QVERIFY(!pixmap.isNull());
    // Created without a parent, with the icon, title and HTML notice passed in by the caller.
    TolviAbout about(nullptr, QIcon(pixmap), "About ORV Tolvi-Setup", "<p>ORV Tolvi-Setup 1.0</p>");
    QCOMPARE(about.windowTitle(), QString("About ORV Tolvi-Setup"));
    QVERIFY(about.isModal());
    QCOMPARE(about.size(), QSize(440, 280));
    QCOMPARE(about.minimumSize(), QSize(440, 280));
    QVERIFY(about.windowFlags().testFlag(Qt::Tool));
    QVERIFY(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    auto* notice = about.findChild<QTextBrowser*>();
    // The notice must open links itself, and it must also be read-only so the text cannot be
    // edited.
    QVERIFY(notice && notice->isReadOnly() && notice->openExternalLinks());
    QVERIFY(notice->toPlainText().contains("ORV Tolvi-Setup 1.0"));
    auto* button = about.findChild<QPushButton*>();
    // ORV_WEB_HOST is the same host macro that the product-page URL below is built from.
    QVERIFY(button->text().contains(ORV_WEB_HOST));
    const auto labels = about.findChildren<QLabel*>();
    // The icon is the dialog's only label, and its pixmap is 64 by 64.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0]->pixmap().size(), QSize(64, 64));
}

void TestMainForm::aboutButtonOpensProductPage()
{
    UrlCatcher catcher;
    // The handler is registered before the click. It is removed before the QCOMPARE because a
    // failing QCOMPARE returns from the function, which would leave the handler in place for later
    // tests.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    TolviAbout about(nullptr, QIcon(), "About", "");
    QTest::mouseClick(about.findChild<QPushButton*>(), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    // The expected URL is built by joining adjacent string literals, so ORV_WEB_HOST must expand
    // to a string literal.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl("https://" ORV_WEB_HOST "/products/orv-tolvi-setup")});
}

void TestMainForm::aboutButtonTellsWhenNothingOpened()
{
    TolviAbout about(nullptr, QIcon(), "About", "");
    // The spy is attached before the click so that any emission during the click is recorded.
    QSignalSpy failed(&about, &TolviAbout::OpenUrlFailed);
    {
        // Kept inside a block so that NoBrowser's lifetime covers only the click.
        NoBrowser noBrowser;
        QTest::mouseClick(about.findChild<QPushButton*>(), Qt::LeftButton);
    }
    // Exactly one emission is expected, and its first argument must be the product-page URL.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toUrl(), QUrl("https://" ORV_WEB_HOST "/products/orv-tolvi-setup"));
}

void TestMainForm::eventDumperLogsAndPassesEvents()
{
    QLineEdit edit;
    CEventDumper dumper;
    // Once installed, every event the edit receives passes through the dumper before the edit
    // handles it.
    edit.installEventFilter(&dumper);
    // ignoreMessage both expects and hides the debug line; the test fails if no matching message
    // is logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Received key press event:"));
    QTest::keyClick(&edit, Qt::Key_A);
    // The text "a" shows that the key press still reached the edit after it was logged, so the
    // filter logs the event without consuming it.
    QCOMPARE(edit.text(), QString("a"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Received mouse event:"));
    QTest::mousePress(&edit, Qt::LeftButton);
    QTest::mouseRelease(&edit, Qt::LeftButton);
}

// Creates the application object and runs each private slot of the test class in declaration
// order.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
