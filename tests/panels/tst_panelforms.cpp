// The 25 device panel forms, one table row per form: what the main window controller relies on
// (members, tab pages, the tab-name and Apply-button lookups, combo items, pictures, flags, focus).
#include "PanelForms.h"

#include <QImage>
#include <QRegularExpression>
#include <QStyle>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>

namespace {

// One widget the application relies on: its expected object name, the pointer taken from the Ui
// record, and the class name the meta-object should report.
struct Member
{
    QString name;
    // Points into the container's widget tree; it is null when the Ui record left that member
    // unset, which the QVERIFY2 on it reports.
    QObject* object;
    QString className;
};

// A form built into a bare container for one test row, together with what build() found on the Ui
// type at compile time.
struct BuiltPanel
{
    // Owns the container and therefore every widget of the form; the Member pointers stay valid
    // only while this object lives.
    std::unique_ptr<QWidget> container;
    std::vector<Member> members;
    // Number of media network tabs on the Ui type (0, 1 or 2); panel() expects it to equal
    // networks - 1.
    int mediaTabs = 0;
    // True when the Ui type has mMediaSpeedComboBox; it adds two speed combos to the expected
    // combo count.
    bool speedRows = false;
};

// The members the application uses (on every form, then per network tab and on two forms only).
#define ORV_MEMBER(name, cls) out.push_back({QStringLiteral(#name), ui.name, QStringLiteral(#cls)})
// Pastes the prefix after "m": an empty argument gives mNetworkTab, mModeComboBox and so on, while
// Media gives mMediaNetworkTab. Like ORV_MEMBER, it needs locals named out and ui.
#define ORV_NET_MEMBERS(p)                                                                                   \
    ORV_MEMBER(m##p##NetworkTab, QWidget);                                                                   \
    ORV_MEMBER(m##p##NetworkConfigGroupBox, QGroupBox);                                                      \
    ORV_MEMBER(m##p##ModeComboBox, ORVComboBox);                                                             \
    ORV_MEMBER(m##p##IpAddressLineEdit, QLineEdit);                                                          \
    ORV_MEMBER(m##p##SubnetMaskLineEdit, QLineEdit);                                                         \
    ORV_MEMBER(m##p##GatewayIpLineEdit, QLineEdit);                                                          \
    ORV_MEMBER(m##p##ModeStatus, QLabel);                                                                    \
    ORV_MEMBER(m##p##IpAddressStatus, QLabel);                                                               \
    ORV_MEMBER(m##p##SubnetMaskStatus, QLabel);                                                              \
    ORV_MEMBER(m##p##GatewayIpStatus, QLabel);                                                               \
    ORV_MEMBER(m##p##NetworkConfigApplyPushButton, QPushButton);                                             \
    ORV_MEMBER(m##p##UPnPEnableLabel, QLabel);                                                               \
    ORV_MEMBER(m##p##UPnPEnableComboBox, ORVComboBox);                                                       \
    ORV_MEMBER(m##p##UPnPEnableStatus, QLabel);                                                              \
    ORV_MEMBER(m##p##MacAddressLineEdit, QLineEdit);                                                         \
    ORV_MEMBER(m##p##OpenWebPagePushButton, QPushButton)

// Builds the form into a new container named containerName, then lists its members. One template
// serves every Ui type because each optional group sits behind if constexpr with a
// requires-expression, which drops the branch for types without that member so they still compile.
template <class Ui> BuiltPanel build(const QString& containerName)
{
    BuiltPanel panel;
    panel.container = std::make_unique<QWidget>();
    // The name is set before setupUi; the panel() checks show that a non-empty name survives setup
    // and an empty one is replaced by the form's own name.
    panel.container->setObjectName(containerName);
    // The record is dropped at return. The pointers copied into out refer to widgets under the
    // container, which panel() confirms with isAncestorOf.
    auto ui = std::make_shared<Ui>();
    ui->setupUi(panel.container.get());
    auto& out = panel.members;
    // The lambda names its parameter ui so that the macros' ui.name resolves to the record; it is
    // invoked immediately with *ui.
    [&out](Ui& ui) {
        ORV_MEMBER(mGroupBox, QTabWidget);
        ORV_NET_MEMBERS();
        ORV_MEMBER(mUpdateTab, QWidget);
        ORV_MEMBER(mUpdateCurrVersionLineEdit, QLineEdit);
        ORV_MEMBER(mUpdateProgressProgressBar, QProgressBar);
        ORV_MEMBER(mUpdateProgressMessageLabel, QLabel);
        ORV_MEMBER(mUpdatePushButton, QPushButton);
        ORV_MEMBER(mInfoTab, QWidget);
        ORV_MEMBER(mInfoNameLineEdit, QLineEdit);
        ORV_MEMBER(mInfoTypeLineEdit, QLineEdit);
        ORV_MEMBER(mInfoSetNamePushButton, QPushButton);
        ORV_MEMBER(mInfoAuthenticationLineEdit, QLineEdit);
        ORV_MEMBER(mInfoDisableAuthenticationPushButton, QPushButton);
        ORV_MEMBER(mInfoSafebootLabel, QLabel);
        ORV_MEMBER(mInfoBootloaderLabel, QLabel);
        ORV_MEMBER(mInfoSafebootLineEdit, QLineEdit);
        ORV_MEMBER(mInfoBootloaderLineEdit, QLineEdit);
        ORV_MEMBER(mImageSerialNumberLabel, QLabel);
        ORV_MEMBER(mImageMainLabel, QLabel);
        ORV_MEMBER(mImageLanStatusLabel, QLabel);
        // Only forms that have a second network tab contribute the Media-prefixed members and the
        // media LAN status label.
        if constexpr (requires { ui.mMediaNetworkTab; }) {
            ORV_NET_MEMBERS(Media);
            ORV_MEMBER(mImageMediaLanStatusLabel, QLabel);
        }
        if constexpr (requires { ui.mMedia2NetworkTab; }) {
            ORV_NET_MEMBERS(Media2);
            ORV_MEMBER(mImageMedia2LanStatusLabel, QLabel);
        }
        // The speed members come as a group of four; any form that has mMediaSpeedComboBox must
        // also have the Media2 speed combo and both status labels, or it will not compile.
        if constexpr (requires { ui.mMediaSpeedComboBox; }) {
            ORV_MEMBER(mMediaSpeedComboBox, ORVComboBox);
            ORV_MEMBER(mMedia2SpeedComboBox, ORVComboBox);
            ORV_MEMBER(mMediaSpeedStatus, QLabel);
            ORV_MEMBER(mMedia2SpeedStatus, QLabel);
        }
        // Forms with the unknown-name label must also have the USB status label.
        if constexpr (requires { ui.mImageUnknownNameLabel; }) {
            ORV_MEMBER(mImageUnknownNameLabel, QLabel);
            ORV_MEMBER(mImageUSBStatusLabel, QLabel);
        }
    }(*ui);
    // Each requires-expression is a compile-time bool. For example, a three-network form has both
    // media tabs and gives 1 + 1 = 2, and a one-network form gives 0.
    panel.mediaTabs = int(requires { ui->mMediaNetworkTab; }) + int(requires { ui->mMedia2NetworkTab; });
    panel.speedRows = requires
    {
        ui->mMediaSpeedComboBox;
    };
    return panel;
}

using Builder = std::function<BuiltPanel(const QString& containerName)>;

// Expectations for one form, passed through the test data table as a single value.
struct PanelCase
{
    // Called with a null name to get the form's main-form container name, or with any other string
    // to use that name as given.
    Builder build;
    int networks;
    QStringList networkTitles;
    // Index of the page shown at design time, counted over the network pages followed by Update
    // and Info.
    int startIndex;
    QSize picture;
    // Size of the LED pixmap; the default invalid QSize stands for a form that has no
    // mImagePowerStatusLED.
    QSize led;
    QStringList disabled; // beyond the Disable button that every form disables
    // Widgets explicitly hidden at setup. Tab pages are left out, since the tab widget hides every
    // page that is not current.
    QStringList hidden;
    QString link;  // href of the download link; empty: the form has none
    QString model; // design text of the name and type fields
    // True when the picture label comes before the serial label and the tab widget in the
    // container's child order, with the tab widget at index 2.
    bool raises;
    QStringList focus; // empty: the chain of the form's network tabs
};

const QString kHost = QStringLiteral(ORV_WEB_HOST);
// The UPnP row of a network tab; the Veskar forms both disable and hide it.
const QStringList kUPnP = {"mUPnPEnableLabel", "mUPnPEnableComboBox", "mUPnPEnableStatus"};
const QStringList kUpdateControls = {"mUpdateProgressProgressBar", "mUpdateProgressLabel",
                                     "mUpdatePushButton"};
// Focus order over the Update page, then the Info page; the default chain appends it after the
// network tabs.
const QStringList kUpdateInfoFocus = {
    "mUpdateCurrVersionLineEdit", "mUpdatePushButton",           "mInfoNameLineEdit",
    "mInfoTypeLineEdit",          "mInfoAuthenticationLineEdit", "mInfoSafebootLineEdit",
    "mInfoBootloaderLineEdit",    "mInfoSetNamePushButton",      "mInfoDisableAuthenticationPushButton"};
// Index i gives the prefix of the i-th network tab (0 plain, 1 Media, 2 Media2). Every loop over
// networks indexes this list, so a row can have at most three networks.
const QStringList kPrefixes = {"", "Media", "Media2"};

QString web(const QString& scheme, const QString& path)
{
    return scheme + "://" + kHost + path;
}

// Starts at the object itself and walks up the parents, returning the first name of the form
// m…Tab. mGroupBox and the m…Widget containers do not match, so a widget outside every page gives
// an empty string. For example, a line edit in mMediaNetworkTab gives "mMediaNetworkTab".
QString nearestTab(QObject* object)
{
    static const QRegularExpression tabName(QStringLiteral("^m\\w+Tab$"));
    for (; object; object = object->parent()) {
        if (tabName.match(object->objectName()).hasMatch()) {
            return object->objectName();
        }
    }
    return {};
}

// For two networks the chain is mGroupBox, eight roles each for the plain and Media prefixes, then
// the nine update and info names: 1 + 16 + 9 = 26 entries.
QStringList defaultFocus(int networks)
{
    QStringList chain{"mGroupBox"};
    for (int i = 0; i < networks; ++i) {
        for (const char* role : {"ModeComboBox", "IpAddressLineEdit", "SubnetMaskLineEdit",
                                 "GatewayIpLineEdit", "NetworkConfigApplyPushButton", "UPnPEnableComboBox",
                                 "MacAddressLineEdit", "OpenWebPagePushButton"}) {
            chain << "m" + kPrefixes[i] + role;
        }
    }
    return chain + kUpdateInfoFocus;
}

// Searches the whole tree under the container and sorts the result, so the comparison does not
// depend on tree order.
QStringList namedWidgets(QWidget* container, const std::function<bool(QWidget*)>& pick)
{
    QStringList names;
    for (QWidget* w : container->findChildren<QWidget*>()) {
        // Only the form's own widgets; the toolkit names some of its inner ones too.
        static const QRegularExpression ours(QStringLiteral("^(m[A-Z]|label)"));
        // The name filter keeps names such as mInfoTab or label_3 and drops names that do not
        // start with m plus a capital letter or with label.
        if (ours.match(w->objectName()).hasMatch() && pick(w)) {
            names << w->objectName();
        }
    }
    names.sort();
    return names;
}

// Takes the list by value, so the caller's list is left unsorted.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Registers PanelCase with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(PanelCase)

class TestPanelForms : public QObject
{
    Q_OBJECT

private slots:
    void panel_data();
    void panel();
    void pictures_data();
    void pictures();
};

// One row per form. panel() uses the row tag as the name the form gives an unnamed container.
void TestPanelForms::panel_data()
{
    QTest::addColumn<PanelCase>("c");
    const QStringList one{"Network"};
    const QStringList twoNet{"Control Network", "Media Network"};
    const QStringList threeNet{"Control LAN", "Media LAN 1", "Media LAN 2"};
    const QSize veskarPicture(670, 253);
    const QSize ipPicture(300, 253);
    const QSize ip3Picture(284, 253);
    const QSize ledUp(10, 13);
    const QSize ledDown(13, 10);
    // The unknown form's chain puts the Info page before the Update page, the reverse of
    // kUpdateInfoFocus.
    const QStringList unknownFocus = {"mGroupBox",
                                      "mInfoNameLineEdit",
                                      "mInfoTypeLineEdit",
                                      "mInfoAuthenticationLineEdit",
                                      "mInfoSafebootLineEdit",
                                      "mInfoBootloaderLineEdit",
                                      "mInfoSetNamePushButton",
                                      "mInfoDisableAuthenticationPushButton",
                                      "mUpdateCurrVersionLineEdit",
                                      "mUpdatePushButton"};
    // Veskar forms disable the UPnP row and the update controls; they hide only the UPnP row.
    const QStringList veskarDisabled = kUPnP + kUpdateControls;
    // Every Veskar row has one network titled "Network", no LED, the default focus chain and a
    // raised picture; only the tag, form, start page, link path, model text and picture size vary.
    auto veskar = [&](const char* row, Builder b, int index, const char* path, const char* model, QSize pic) {
        QTest::newRow(row) << PanelCase{b,
                                        1,
                                        one,
                                        index,
                                        pic,
                                        {},
                                        veskarDisabled,
                                        kUPnP,
                                        web("https", QString("/products/") + path),
                                        model,
                                        true,
                                        {}};
    };
// A null name becomes the main-form container name. Any other name, including an empty one, is
// passed to build unchanged.
#define B(Ui, container)                                                                                     \
    [](const QString& name) { return build<Ui>(name.isNull() ? QString(container) : name); }
    // The unknown form has no LED and no download link, its name and type fields are empty, and it
    // raises nothing.
    QTest::newRow("UnknownUi") << PanelCase{
        B(Ui_UnknownUi, "mUnknownWidget"), 1, one, 0, {441, 294}, {}, {}, {}, {}, "", false, unknownFocus};
    // Pelmora's name field reads "pelmora"; panel() expects its type field in upper case.
    QTest::newRow("PelmoraUi") << PanelCase{
        B(Ui_PelmoraUi, "mPelmoraWidget"),        1,         one,   0, {440, 293}, {}, {}, {},
        web("https", "/products/lumets/pelmora"), "pelmora", false, {}};
    QTest::newRow("DrumelUi") << PanelCase{
        B(Ui_DrumelUi, "mDrumelWidget"), 1,        one,  0, {322, 253}, ledDown, {}, {},
        web("http", "/products/drumel"), "DRUMEL", true, {}};
    QTest::newRow("DrumelPlusUi") << PanelCase{B(Ui_DrumelPlusUi, "mDrumelPlusWidget"),
                                               1,
                                               one,
                                               0,
                                               {402, 253},
                                               ledDown,
                                               {},
                                               {},
                                               web("http", "/products/drumel-plus"),
                                               "DRUMEL Plus",
                                               true,
                                               {}};
    // CP80 starts at index 1, which is the Update page because it has only one network tab.
    veskar("VeskarCP40Ui", B(Ui_VeskarCP40Ui, "mVeskarCP40Widget"), 0, "veskar-cp", "VESKAR CP40",
           veskarPicture);
    veskar("VeskarCP80Ui", B(Ui_VeskarCP80Ui, "mVeskarCP80Widget"), 1, "veskar-cp2", "VESKAR CP80",
           veskarPicture);
    veskar("Veskar1604Ui", B(Ui_Veskar1604Ui, "mVeskar1604Widget"), 0, "veskar-1604", "VESKAR 1604",
           veskarPicture);
    veskar("Veskar1616Ui", B(Ui_Veskar1616Ui, "mVeskar1616Widget"), 0, "veskar-1616", "VESKAR 1616",
           veskarPicture);
    veskar("Veskar3232Ui", B(Ui_Veskar3232Ui, "mVeskar3232Widget"), 0, "veskar-3232", "VESKAR 3232",
           veskarPicture);
    veskar("Veskar6464Ui", B(Ui_Veskar6464Ui, "mVeskar6464Widget"), 0, "veskar-6464", "VESKAR 6464",
           veskarPicture);
    veskar("Veskar1616_12gUi", B(Ui_Veskar1616_12gUi, "mVeskar1616_12gWidget"), 0, "veskar-1616-12g",
           "VESKAR 1616-12G", veskarPicture);
    veskar("Veskar3232_12gUi", B(Ui_Veskar3232_12gUi, "mVeskar3232_12gWidget"), 0, "veskar-3232-12g",
           "VESKAR 3232-12G", veskarPicture);
    veskar("Veskar6464_12gUi", B(Ui_Veskar6464_12gUi, "mVeskar6464_12gWidget"), 0, "veskar-6464-12g",
           "VESKAR 6464-12G", veskarPicture);
    QTest::newRow("VimbrelUi") << PanelCase{
        B(Ui_VimbrelUi, "mVimbrelWidget"), 1,         one,  0, {441, 253}, {}, kUpdateControls, {},
        web("https", "/products/vimbrel"), "Vimbrel", true, {}};
    // The link comes from the lower-cased model; for example "TALVEK-1G-HDMI" gives
    // "/products/lumets/talvek-1g-hdmi". Two networks take twoNet titles, and any other count
    // takes threeNet.
    auto ip = [&](const char* row, Builder b, int networks, const char* model, QSize pic) {
        QTest::newRow(row) << PanelCase{
            b,     networks, networks == 2 ? twoNet : threeNet,
            0,     pic,      ledUp,
            {},    {},       web("https", "/products/lumets/" + QString(model).toLower()),
            model, true,     {}};
    };
    ip("Talvek1gHdmiUi", B(Ui_Talvek1gHdmiUi, "mTalvek1gHdmiWidget"), 2, "TALVEK-1G-HDMI", ipPicture);
    ip("Talvek1gSdiUi", B(Ui_Talvek1gSdiUi, "mTalvek1gSdiWidget"), 2, "TALVEK-1G-SDI", ipPicture);
    ip("Demrak1gHdmiUi", B(Ui_Demrak1gHdmiUi, "mDemrak1gHdmiWidget"), 2, "DEMRAK-1G-HDMI", ipPicture);
    ip("Demrak1gSdiUi", B(Ui_Demrak1gSdiUi, "mDemrak1gSdiWidget"), 2, "DEMRAK-1G-SDI", ipPicture);
    ip("Talvek10gHdmiUi", B(Ui_Talvek10gHdmiUi, "mTalvek10gHdmiWidget"), 2, "TALVEK-10G-HDMI", ipPicture);
    // Sarvel's focus chain skips its network pages entirely, and it hides the Media tab's
    // open-web-page button.
    QTest::newRow("Sarvel10gamUi") << PanelCase{B(Ui_Sarvel10gamUi, "mSarvel12gamWidget"),
                                                2,
                                                {"Primary Network", "Secondary Network"},
                                                0,
                                                {399, 253},
                                                {},
                                                kUpdateControls,
                                                {"mMediaOpenWebPagePushButton"},
                                                web("https", "/products/lumets/sarvel-12gam"),
                                                "Sarvel-12GAM",
                                                true,
                                                QStringList{"mGroupBox"} + kUpdateInfoFocus};
    ip("Talvek10g2HdmiUi", B(Ui_Talvek10g2HdmiUi, "mTalvek10g2HdmiWidget"), 3, "TALVEK-10G2-HDMI",
       ip3Picture);
    ip("Talvek10g2SdiUi", B(Ui_Talvek10g2SdiUi, "mTalvek10g2SdiWidget"), 3, "TALVEK-10G2-SDI", ip3Picture);
    ip("Demrak10g2HdmiUi", B(Ui_Demrak10g2HdmiUi, "mDemrak10g2HdmiWidget"), 3, "DEMRAK-10G2-HDMI",
       ip3Picture);
    ip("Demrak10g2SdiUi", B(Ui_Demrak10g2SdiUi, "mDemrak10g2SdiWidget"), 3, "DEMRAK-10G2-SDI", ip3Picture);
    // TALVEK-25 starts at index 2, which is mMedia2NetworkTab.
    QTest::newRow("Talvek25Ui") << PanelCase{
        B(Ui_Talvek25Ui, "mTalvek25Widget"),        3,           threeNet, 2, {400, 320}, {}, {}, {},
        web("https", "/products/lumets/talvek-25"), "TALVEK-25", true,     {}};
#undef B
}

// Runs every check on one form, built into a fresh container.
void TestPanelForms::panel()
{
    QFETCH(PanelCase, c);
    // A container without a name takes the form's name; the main form's containers keep theirs.
    QCOMPARE(c.build(QString("")).container->objectName(), QString(QTest::currentDataTag()));
    // A null string lets B supply the main-form container name; all later checks use this build.
    BuiltPanel p = c.build(QString());
    QWidget* container = p.container.get();
    const QString containerName = container->objectName();

    // The main form's container keeps its name; the form sizes it.
    QVERIFY(containerName.startsWith("m") && containerName.endsWith("Widget"));
    QCOMPARE(container->width(), 709);
    QCOMPARE(container->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // For example, three networks need both media tabs: 3 - 1 = 2.
    QCOMPARE(p.mediaTabs, c.networks - 1);

    // Every member the application uses: its class and object name, inside the container.
    for (const Member& m : p.members) {
        // The QVERIFY2 messages name the member, so a failure points to the widget at fault.
        QVERIFY2(m.object, qPrintable(m.name));
        QCOMPARE(m.object->objectName(), m.name);
        QCOMPARE(QString(m.object->metaObject()->className()), m.className);
        QVERIFY2(container->isAncestorOf(qobject_cast<QWidget*>(m.object)), qPrintable(m.name));
    }

    // Tab pages in order, their titles and the design-time page.
    auto* tabs = container->findChild<QTabWidget*>("mGroupBox");
    QStringList pages, titles;
    for (int i = 0; i < tabs->count(); ++i) {
        pages << tabs->widget(i)->objectName();
        titles << tabs->tabText(i);
    }
    QStringList expectedPages;
    for (int i = 0; i < c.networks; ++i) {
        expectedPages << "m" + kPrefixes[i] + "NetworkTab";
    }
    QCOMPARE(pages, expectedPages + QStringList({"mUpdateTab", "mInfoTab"}));
    QCOMPARE(titles, c.networkTitles + QStringList({"Update", "Info"}));
    QCOMPARE(tabs->currentIndex(), c.startIndex);
    // The current page is itself a tab page, so nearestTab must return its own name.
    QCOMPARE(nearestTab(tabs->currentWidget()), pages[c.startIndex]);

    // The interface of a widget is the nearest ancestor named like a tab page.
    for (const QString& page : expectedPages) {
        // Every widget inside a network page must resolve to that page, so no widget nested inside
        // it may be named like a tab.
        for (QWidget* w : tabs->findChild<QWidget*>(page)->findChildren<QWidget*>()) {
            QCOMPARE(nearestTab(w), page);
        }
    }
    // Names beginning mMedia2 must sit under the second media tab and names beginning mMedia under
    // the first; other names are not checked here.
    static const QRegularExpression media2(QStringLiteral("^mMedia2[A-Z]"));
    static const QRegularExpression media(QStringLiteral("^mMedia[A-Z]"));
    for (QWidget* w : container->findChildren<QWidget*>()) {
        if (media2.match(w->objectName()).hasMatch()) {
            QCOMPARE(nearestTab(w), QString("mMedia2NetworkTab"));
        } else if (media.match(w->objectName()).hasMatch()) {
            QCOMPARE(nearestTab(w), QString("mMediaNetworkTab"));
        }
    }

    // One Apply button per network tab, found among the siblings of that tab's IP-type combo box.
    static const QRegularExpression applyName(QStringLiteral("^m\\w*NetworkConfigApplyPushButton$"));
    // Counts Apply buttons anywhere in the container; there must be exactly one per network.
    QCOMPARE(container->findChildren<QPushButton*>(applyName).size(), c.networks);
    for (int i = 0; i < c.networks; ++i) {
        auto* combo = container->findChild<ORVComboBox*>("m" + kPrefixes[i] + "ModeComboBox");
        // The search covers every descendant of the combo's parent. It must find exactly one
        // button, with the same prefix and on the same page, so a lookup from a combo never
        // reaches another tab's Apply button.
        const auto found = combo->parentWidget()->findChildren<QPushButton*>(applyName);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0]->objectName(), "m" + kPrefixes[i] + "NetworkConfigApplyPushButton");
        QCOMPARE(nearestTab(found[0]), expectedPages[i]);
    }

    // Combo items in order: the item index is what the application applies.
    const QMap<QString, QStringList> items{
        {"ModeComboBox", {"DHCP", "Static"}},
        {"UPnPEnableComboBox", {"Enable", "Disable"}},
        {"SpeedComboBox", {"10G", "10G FEC74", "25G", "25G FEC74", "25G FEC108"}}};
    const auto combos = container->findChildren<ORVComboBox*>();
    // Each network has a mode combo and a UPnP combo, plus two speed combos when present; for
    // example, three networks with speed rows give 3 × 2 + 2 = 8.
    QCOMPARE(combos.size(), 2 * c.networks + (p.speedRows ? 2 : 0));
    for (ORVComboBox* combo : combos) {
        // The prefix is stripped to get the role, for example "mMedia2SpeedComboBox" becomes
        // "SpeedComboBox"; an unlisted role expects an empty list, so the comparison fails.
        const QString role = combo->objectName().remove(QRegularExpression("^m(Media2?)?"));
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        QCOMPARE(texts, items.value(role));
        // The design-time selection must be the first item.
        QCOMPARE(combo->currentIndex(), 0);
    }

    // Pictures at their own sizes, the LED where the form has one.
    QCOMPARE(container->findChild<QLabel*>("mImageMainLabel")->pixmap().size(), c.picture);
    QVERIFY(!container->findChild<QLabel*>("mImageMainLabel")->hasScaledContents());
    auto* led = container->findChild<QLabel*>("mImagePowerStatusLED");
    // A missing LED compares as QSize(), which equals the default led value of rows without one.
    QCOMPARE(led ? led->pixmap().size() : QSize(), c.led);
    QVERIFY(!led || led->hasScaledContents());
    if (led) {
        // The picture gives the LED its dark socket right where the overlay lies.
        auto* main = container->findChild<QLabel*>("mImageMainLabel");
        const QImage picture = main->pixmap().toImage();
        // Works out where the unscaled picture is painted inside the label's contents rect, using
        // the label's alignment and layout direction.
        const QRect shown = QStyle::alignedRect(main->layoutDirection(), main->alignment(), picture.size(),
                                                main->contentsRect());
        // The LED's centre, mapped from the container into the label and offset by the painted
        // picture's top-left, is the picture pixel under the LED. For example, a centre at
        // (250,60) with the picture painted from (204,0) samples (46,60).
        const QPoint centre = main->mapFrom(container, led->geometry().center()) - shown.topLeft();
        QVERIFY(picture.rect().contains(centre));
        // Lightness runs from 0 to 255; the failure message prints the sampled colour.
        QVERIFY2(picture.pixelColor(centre).lightness() < 40, qPrintable(picture.pixelColor(centre).name()));
    }

    // Flags set at setup: disabled, hidden, read-only.
    QCOMPARE(namedWidgets(container, [](QWidget* w) { return w->testAttribute(Qt::WA_ForceDisabled); }),
             sorted(c.disabled + QStringList{"mInfoDisableAuthenticationPushButton"}));
    // isHidden is also true for widgets that were never shown; WA_WState_ExplicitShowHide limits
    // the list to widgets hidden by an explicit call at setup. Names ending in Tab are skipped
    // because the tab widget hides its inactive pages.
    QCOMPARE(namedWidgets(container,
                          [](QWidget* w) {
                              return !w->objectName().endsWith("Tab") && w->isHidden() &&
                                     w->testAttribute(Qt::WA_WState_ExplicitShowHide);
                          }),
             sorted(c.hidden));
    // Five fixed read-only fields, plus one MAC field per network, for example mMacAddressLineEdit
    // and mMediaMacAddressLineEdit for two networks.
    QStringList readOnly{"mUpdateCurrVersionLineEdit", "mInfoTypeLineEdit", "mInfoAuthenticationLineEdit",
                         "mInfoSafebootLineEdit", "mInfoBootloaderLineEdit"};
    for (int i = 0; i < c.networks; ++i) {
        readOnly << "m" + kPrefixes[i] + "MacAddressLineEdit";
    }
    QCOMPARE(namedWidgets(container,
                          [](QWidget* w) {
                              auto* edit = qobject_cast<QLineEdit*>(w);
                              return edit && edit->isReadOnly();
                          }),
             sorted(readOnly));

    auto* progress = container->findChild<QProgressBar*>("mUpdateProgressProgressBar");
    QCOMPARE(progress->value(), 0);
    // The progress bar starts at 0, and the form sets its maximum to 320.
    QCOMPARE(progress->maximum(), 320);

    // The MAC field shows the mask's blanks around the colons until an address is written.
    QCOMPARE(container->findChild<QLineEdit*>("mMacAddressLineEdit")->displayText(),
             QString("__:__:__:__:__:__"));

    // Texts the application replaces later, and the download link.
    QCOMPARE(container->findChild<QLineEdit*>("mInfoNameLineEdit")->text(), c.model);
    // Only the Pelmora row has a type field that differs from the name field.
    QCOMPARE(container->findChild<QLineEdit*>("mInfoTypeLineEdit")->text(),
             c.model == "pelmora" ? QString("PELMORA") : c.model);
    auto* link = container->findChild<QLabel*>("mUpdateSofwareDownloadLinkLabel");
    // The link label must exist exactly when the row gives a link, and it must open the link
    // itself.
    QCOMPARE(bool(link), !c.link.isEmpty());
    if (link) {
        QVERIFY2(link->text().contains("href=\"" + c.link + "\""), qPrintable(link->text()));
        QVERIFY(link->openExternalLinks());
    }

    // Every style sheet parses, and the borderless fields show their page through them.
    QTest::failOnWarning(
        QRegularExpression("style ?sheet|QCssParser", QRegularExpression::CaseInsensitiveOption));
    // Showing the container applies the style sheets while failOnWarning is already watching, so a
    // parse warning fails the row.
    container->show();
    for (const char* name :
         {"mUpdateCurrVersionLineEdit", "mInfoTypeLineEdit", "mInfoAuthenticationLineEdit"}) {
        auto* edit = container->findChild<QLineEdit*>(name);
        // Fields whose style sheet does not remove the border are left out of the colour check.
        if (!edit->styleSheet().contains("border: none")) {
            continue;
        }
        // The field's page is made current before it is grabbed, so it is laid out as it would be
        // shown.
        tabs->setCurrentWidget(edit->parentWidget());
        const QImage page = edit->parentWidget()->grab().toImage();
        const QRect field = edit->geometry();
        // One point lies two pixels inside the field's right edge and the other three pixels left
        // of the field, on the same row. Equal colours show that the field paints nothing
        // different from its page there.
        const QPoint inside(field.right() - 2, field.center().y());
        const QPoint beside(field.left() - 3, field.center().y());
        QCOMPARE(page.pixelColor(inside), page.pixelColor(beside));
    }
    // Puts back the design-time page after the grabs changed the current tab.
    tabs->setCurrentIndex(c.startIndex);

    // No form names a font family: the toolkit's font matching picks one that this system has.
    QCOMPARE(namedWidgets(container,
                          [](QWidget* w) { return bool(w->font().resolveMask() & QFont::FamilyResolved); }),
             QStringList());

    // Stacking: the picture lies below the tab widget and the captions, unless the form raises nothing.
    const auto order = container->children();
    // Returns the position in the container's children(), where a later child is stacked above an
    // earlier one; a missing name gives -1.
    auto at = [&](const char* name) { return order.indexOf(container->findChild<QObject*>(name)); };
    if (c.raises) {
        QVERIFY(at("mImageMainLabel") < at("mImageSerialNumberLabel"));
        QVERIFY(at("mImageSerialNumberLabel") < at("mGroupBox"));
        // Only the picture and serial labels come before the tab widget when the form raises.
        QCOMPARE(at("mGroupBox"), 2);
    } else {
        QVERIFY(at("mGroupBox") < at("mImageSerialNumberLabel"));
        QVERIFY(at("mImageSerialNumberLabel") < at("mImageMainLabel"));
    }

    // Keyboard focus chain over the named widgets.
    const QStringList expectedFocus = c.focus.isEmpty() ? defaultFocus(c.networks) : c.focus;
    QStringList focus;
    // The walk starts at the tab widget and goes round the circular chain once, keeping the first
    // visit of each expected name.
    QWidget* w = tabs;
    do {
        if (expectedFocus.contains(w->objectName()) && !focus.contains(w->objectName())) {
            focus << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != tabs);
    QCOMPARE(focus, expectedFocus);
}

// Each resource picture with its pixel size, tagged by file name. The 25 form pictures carry the
// sizes used in the panel rows, and the two LED images carry the ledUp and ledDown sizes.
void TestPanelForms::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    const QList<std::pair<const char*, QSize>> pictures{
        {"Unknowna.png", {441, 294}},
        {"Pelmora.png", {440, 293}},
        {"drumel_render_toolkit_v3.png", {322, 253}},
        {"drumel-plus.png", {402, 253}},
        {"veskar-cp-graphic.png", {670, 253}},
        {"veskar-cp2-graphic.png", {670, 253}},
        {"veskar-1604-graphic.png", {670, 253}},
        {"veskar-1616-graphic.png", {670, 253}},
        {"veskar-3232-graphic.png", {670, 253}},
        {"veskar-6464-graphic.png", {670, 253}},
        {"veskar-1616-12g-graphic.png", {670, 253}},
        {"veskar-3232-12g-graphic.png", {670, 253}},
        {"veskar-6464-12g-graphic.png", {670, 253}},
        {"vimbrel-graphic.png", {441, 253}},
        {"talvek-1g-hdmi-graphic.png", {300, 253}},
        {"talvek-1g-sdi-graphic.png", {300, 253}},
        {"talvek-10g-hdmi-graphic.png", {300, 253}},
        {"demrak-1g-hdmi-graphic.png", {300, 253}},
        {"demrak-1g-sdi-graphic.png", {300, 253}},
        {"sarvel-12gam-graphic.png", {399, 253}},
        {"talvek-10g2-hdmi-graphic.png", {284, 253}},
        {"talvek-10g2-sdi-graphic.png", {284, 253}},
        {"demrak-10g2-hdmi-graphic.png", {284, 253}},
        {"demrak-10g2-sdi-graphic.png", {284, 253}},
        {"TALVEK-25-graphic.png", {400, 320}},
        {"ledgreen.png", {10, 13}},
        {"ledgreendown.png", {13, 10}},
    };
    for (const auto& [name, size] : pictures) {
        QTest::newRow(name) << QString(name) << size;
    }
}

void TestPanelForms::pictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    // A null image means the resource is missing or could not be decoded.
    const QImage image(":/media/images/" + name);
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.size(), size);
    // No picture draws a power LED of its own that nothing lights: the form's LED overlay is the
    // only power LED.
    const QRgb unlitPowerLed = qRgb(0x3d, 0x6b, 0x3f);
    int unlit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Masking with 0xffffff drops alpha, so any pixel with this RGB counts whatever its
            // transparency.
            unlit += (image.pixel(x, y) & 0xffffff) == (unlitPowerLed & 0xffffff) ? 1 : 0;
        }
    }
    QCOMPARE(unlit, 0);
}

// Runs pictures and panel once per data row, under the row's tag.
QTEST_MAIN(TestPanelForms)
#include "tst_panelforms.moc"
