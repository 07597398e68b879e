// Every text of every form fits its widget, and every panel's picture lies where its texts expect
// it: the main form and the 25 panels are built the way the main window builds them, wearing the
// program's fonts (one point one pixel of the layout, the window style's family mapped to one with
// the same metrics), their pictures cut to their labels and the host's run-time style sheets, at
// the scale factor the run is given (QT_SCALE_FACTOR), with each value field holding the longest
// value it shows at run time. Widgets that still cannot fit are listed, with their reasons, in one
// table.
#include "FormFonts.h"
#include "MacIF.h"
#include "PanelForms.h"
#include "PanelPicture.h"
#include "board_panels.h"
#include "product_id.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Texts the program writes into the value fields, at their longest.
const QString kAddress = QStringLiteral("255.255.255.255");
const QString kToBeDetermined = QStringLiteral("To be determined");
const QString kMac = QStringLiteral("DD:DD:DD:DD:DD:DD");
const QString kVersion = QStringLiteral("12.3.10.123");
const QString kSerial = QStringLiteral("1T1234567890");
const QStringList kSpeeds = {"10G", "10G FEC74", "25G", "25G FEC74", "25G FEC108"};
const QStringList kLink = {"Connected", "Disconnected"};
const QStringList kOnOff = {"Enabled", "Disabled"};

// Object name -> the texts the field shows (each in turn); an input mask, where the field shows an
// address under one.
struct FieldValues
{
    QRegularExpression name;
    QStringList texts;
    QString inputMask;
};

std::vector<FieldValues> ValueFields(const QString& typeText)
{
    const QString net = QStringLiteral("^m(Media2?)?");
    return {
        {QRegularExpression(net + "(IpAddress|SubnetMask|GatewayIp)Status$"),
         {kAddress, kToBeDetermined},
         {}},
        {QRegularExpression(net + "(IpAddress|SubnetMask|GatewayIp)LineEdit$"),
         {kAddress},
         "000.000.000.000"},
        {QRegularExpression(net + "(IpAddress|SubnetMask|GatewayIp)LineEdit$"), {kToBeDetermined}, {}},
        {QRegularExpression(net + "ModeStatus$"), {"DHCP", "Static"}, {}},
        {QRegularExpression(net + "UPnPEnableStatus$"), kOnOff, {}},
        {QRegularExpression(net + "SpeedStatus$"), kSpeeds, {}},
        {QRegularExpression(net + "MacAddressLineEdit$"), {kMac}, "HH:HH:HH:HH:HH:HH;_"},
        {QRegularExpression("^mImage(Media2?)?LanStatusLabel$"), kLink, {}},
        {QRegularExpression("^mImageSerialNumberLabel$"),
         {QString("Version: %1  Sn: %2").arg(kVersion, kSerial), "Unknown Device", "No Device"},
         {}},
        {QRegularExpression("^mImageUnknownNameLabel$"), {"Unknown", "No Device"}, {}},
        {QRegularExpression("^mUpdateCurrVersionLineEdit$"), {kVersion}, {}},
        {QRegularExpression("^mUpdateProgressMessageLabel$"),
         {"Connection in progress - Module reconnect failed.", "File verification request failed"},
         {}},
        {QRegularExpression("^mInfoTypeLineEdit$"), {typeText}, {}},
        {QRegularExpression("^mInfoAuthenticationLineEdit$"), kOnOff, {}},
        {QRegularExpression("^mInfo(Safeboot|Bootloader)LineEdit$"), {kVersion}, {}},
        {QRegularExpression("^mGlobalStatusLabel$"),
         {"Changing Module data disabled during firmware update.", "Set Module Name failed with error 12"},
         {}},
    };
}

// A widget whose text cannot fit, each with its reason. `form` is a pattern over the form names.
struct ExpectedMisfit
{
    const char* form;
    const char* widget;
    const char* reason;
};

const ExpectedMisfit kExpectedMisfits[] = {
    {"(Talvek|Demrak)10g2(Hdmi|Sdi)Ui", "mInfoTypeLineEdit",
     "the model name with the board revision (\"DEMRAK-10G2-HDMI version 03\") is wider than the 165-px "
     "field; the read-only field shows the text's start and scrolls"},
};

struct Form
{
    QString name;
    QString container; // empty: the main form itself
    std::optional<Panel> panel;
};

const std::vector<Form>& Forms()
{
    static const std::vector<Form> forms = {
        {"MainWindowUi", "", std::nullopt},
        {"UnknownUi", "mUnknownWidget", Panel::Unknown},
        {"PelmoraUi", "mPelmoraWidget", Panel::Pelmora},
        {"DrumelUi", "mDrumelWidget", Panel::Drumel},
        {"DrumelPlusUi", "mDrumelPlusWidget", Panel::DrumelPlus},
        {"VeskarCP40Ui", "mVeskarCP40Widget", Panel::VeskarCP40},
        {"VeskarCP80Ui", "mVeskarCP80Widget", Panel::VeskarCP80},
        {"Veskar1604Ui", "mVeskar1604Widget", Panel::Veskar1604},
        {"Veskar1616Ui", "mVeskar1616Widget", Panel::Veskar1616},
        {"Veskar3232Ui", "mVeskar3232Widget", Panel::Veskar3232},
        {"Veskar6464Ui", "mVeskar6464Widget", Panel::Veskar6464},
        {"Veskar1616_12gUi", "mVeskar1616_12gWidget", Panel::Veskar1616_12g},
        {"Veskar3232_12gUi", "mVeskar3232_12gWidget", Panel::Veskar3232_12g},
        {"Veskar6464_12gUi", "mVeskar6464_12gWidget", Panel::Veskar6464_12g},
        {"Talvek1gHdmiUi", "mTalvek1gHdmiWidget", Panel::Talvek1gHdmi},
        {"Talvek1gSdiUi", "mTalvek1gSdiWidget", Panel::Talvek1gSdi},
        {"Demrak1gHdmiUi", "mDemrak1gHdmiWidget", Panel::Demrak1gHdmi},
        {"Demrak1gSdiUi", "mDemrak1gSdiWidget", Panel::Demrak1gSdi},
        {"Talvek10gHdmiUi", "mTalvek10gHdmiWidget", Panel::Talvek10gHdmi},
        {"Talvek10g2HdmiUi", "mTalvek10g2HdmiWidget", Panel::Talvek10g2Hdmi},
        {"Talvek10g2SdiUi", "mTalvek10g2SdiWidget", Panel::Talvek10g2Sdi},
        {"Demrak10g2HdmiUi", "mDemrak10g2HdmiWidget", Panel::Demrak10g2Hdmi},
        {"Demrak10g2SdiUi", "mDemrak10g2SdiWidget", Panel::Demrak10g2Sdi},
        {"VimbrelUi", "mVimbrelWidget", Panel::Vimbrel},
        {"Sarvel10gamUi", "mSarvel12gamWidget", Panel::Sarvel10gam},
        {"Talvek25Ui", "mTalvek25Widget", Panel::Talvek25},
    };
    return forms;
}

// The boards the board table shows on the form.
std::vector<CProductID::ORVBoardID_t> BoardsOf(const Form& form)
{
    std::vector<CProductID::ORVBoardID_t> boards;
    for (const BoardPanel& row : kBoardPanels) {
        if (row.panel == form.panel) {
            boards.push_back(row.boardID);
        }
    }
    return boards;
}

// The type field's longest text: the model name, with the board revision on the 10G2 models.
QString LongestTypeText(const Form& form)
{
    QString longest;
    for (CProductID::ORVBoardID_t board : BoardsOf(form)) {
        QString text = QString::fromStdString(CProductID::GetModelNameFromBoardID(board));
        if (text.contains(QStringLiteral("10G2"))) {
            text += QStringLiteral(" version 03");
        }
        if (text.size() > longest.size()) {
            longest = text;
        }
    }
    return longest;
}

// The main form with every panel in its container, dressed as the main window dresses it.
struct ProgramWindow
{
    QMainWindow window;
    QWidget* form = nullptr;
    Ui_MainWindowUi ui;
    // Each container's main picture as its form gives it, before the cut.
    std::map<QString, QImage> pictures;

    template <class Ui> void Panel(QWidget* container)
    {
        Ui panel;
        panel.setupUi(container);
        pictures[container->objectName()] = PanelPicture::MainLabel(container)->pixmap().toImage();
        PanelPicture::CutToLabel(container);
    }

    ProgramWindow()
    {
        const QString font = FormFonts::SheetInPixels(MacIF::FontSheet());
        window.setStyleSheet(font);
        form = new QWidget(&window);
        ui.setupUi(form);
        window.setCentralWidget(form);
        Panel<Ui_UnknownUi>(ui.mUnknownWidget);
        Panel<Ui_PelmoraUi>(ui.mPelmoraWidget);
        Panel<Ui_DrumelUi>(ui.mDrumelWidget);
        Panel<Ui_DrumelPlusUi>(ui.mDrumelPlusWidget);
        Panel<Ui_VeskarCP40Ui>(ui.mVeskarCP40Widget);
        Panel<Ui_VeskarCP80Ui>(ui.mVeskarCP80Widget);
        Panel<Ui_Veskar1604Ui>(ui.mVeskar1604Widget);
        Panel<Ui_Veskar1616Ui>(ui.mVeskar1616Widget);
        Panel<Ui_Veskar3232Ui>(ui.mVeskar3232Widget);
        Panel<Ui_Veskar6464Ui>(ui.mVeskar6464Widget);
        Panel<Ui_Veskar1616_12gUi>(ui.mVeskar1616_12gWidget);
        Panel<Ui_Veskar3232_12gUi>(ui.mVeskar3232_12gWidget);
        Panel<Ui_Veskar6464_12gUi>(ui.mVeskar6464_12gWidget);
        Panel<Ui_Talvek1gHdmiUi>(ui.mTalvek1gHdmiWidget);
        Panel<Ui_Talvek1gSdiUi>(ui.mTalvek1gSdiWidget);
        Panel<Ui_Demrak1gHdmiUi>(ui.mDemrak1gHdmiWidget);
        Panel<Ui_Demrak1gSdiUi>(ui.mDemrak1gSdiWidget);
        Panel<Ui_Talvek10gHdmiUi>(ui.mTalvek10gHdmiWidget);
        Panel<Ui_Talvek10g2HdmiUi>(ui.mTalvek10g2HdmiWidget);
        Panel<Ui_Talvek10g2SdiUi>(ui.mTalvek10g2SdiWidget);
        Panel<Ui_Demrak10g2HdmiUi>(ui.mDemrak10g2HdmiWidget);
        Panel<Ui_Demrak10g2SdiUi>(ui.mDemrak10g2SdiWidget);
        Panel<Ui_VimbrelUi>(ui.mVimbrelWidget);
        Panel<Ui_Sarvel10gamUi>(ui.mSarvel12gamWidget);
        Panel<Ui_Talvek25Ui>(ui.mTalvek25Widget);

        for (auto* tabs : form->findChildren<QTabWidget*>("mGroupBox")) {
            tabs->setStyleSheet(font);
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->widget(i)->setStyleSheet(font);
            }
        }
        window.show();
    }
};

// The widgets of one form: a container's, or the main form's own outside the panel containers.
QList<QWidget*> FormWidgets(ProgramWindow& w, const Form& form)
{
    static const QRegularExpression ours(QStringLiteral("^(m[A-Z]|label)"));
    static const QRegularExpression container(QStringLiteral("^m\\w+Widget$"));
    QWidget* root = form.container.isEmpty() ? w.form : w.form->findChild<QWidget*>(form.container);
    QList<QWidget*> widgets;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        bool inPanel = false;
        for (QWidget* p = widget; form.container.isEmpty() && p != w.form; p = p->parentWidget()) {
            inPanel = inPanel || container.match(p->objectName()).hasMatch();
        }
        if (ours.match(widget->objectName()).hasMatch() && !inPanel) {
            widgets << widget;
        }
    }
    return widgets;
}

// The desktop as the application object found it: its default font and the font resolution
// variable.
QFont sDesktopFont;
std::optional<QByteArray> sFontDpiVariable;

std::optional<QByteArray> FontDpiVariable()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) {
        return std::nullopt;
    }
    return qgetenv("QT_FONT_DPI");
}

constexpr int kProbeWidth = 400;
// A line edit keeps this many pixels between its text area and its text on each side.
constexpr int kLineEditHorizontalMargin = 2;

int TextWidth(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

// How wide a label's text is, against its contents rectangle.
std::pair<int, int> LabelFit(QLabel* label)
{
    const int frame = label->width() - label->contentsRect().width();
    return {label->sizeHint().width() - frame, label->contentsRect().width()};
}

// How wide an edit's text is, against its text area after its margins.
std::pair<int, int> LineEditFit(QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly()) {
        option.state |= QStyle::State_ReadOnly;
    }
    const QRect area = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(edit->textMargins());
    return {edit->fontMetrics().horizontalAdvance(edit->displayText()),
            area.width() - 2 * kLineEditHorizontalMargin};
}

// A button's text with the padding the style puts around contents (measured on wide contents, so
// that the style's minimum width for short captions does not count as text).
std::pair<int, int> ButtonFit(QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const int height = button->fontMetrics().height();
    const int padding =
        button->style()
            ->sizeFromContents(QStyle::CT_PushButton, &option, QSize(kProbeWidth, height), button)
            .width() -
        kProbeWidth;
    return {button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() + padding,
            button->width()};
}

std::pair<int, int> ComboFit(QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const int height = combo->fontMetrics().height();
    const int padding =
        combo->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(kProbeWidth, height), combo)
            .width() -
        kProbeWidth;
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        widest = std::max(widest, TextWidth(combo->fontMetrics(), combo->itemText(i)));
    }
    return {widest + padding, combo->width()};
}

// Needed and available width of the widget's text; {0, 0} for widgets without text.
std::pair<int, int> Fit(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) {
            return {0, 0};
        }
        return LabelFit(label);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return LineEditFit(edit);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return ButtonFit(button);
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return ComboFit(combo);
    }
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        return {box->sizeHint().width(), box->width()};
    }
    return {0, 0};
}

void SetValue(QWidget* widget, const QString& text, const QString& inputMask)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setInputMask(inputMask);
        edit->setText(text);
        edit->setCursorPosition(0);
    }
}

// The widest the widget gets over the values it shows: needed and available width, and the text.
struct Measured
{
    int needed = 0;
    int available = 0;
    QString text;
};

Measured Measure(QWidget* widget, const std::vector<FieldValues>& fields)
{
    Measured widest;
    auto take = [&widest, widget](const QString& text) {
        const auto [needed, available] = Fit(widget);
        if (needed - available > widest.needed - widest.available || widest.text.isNull()) {
            widest = {needed, available, text};
        }
    };
    bool valueField = false;
    for (const FieldValues& field : fields) {
        if (!field.name.match(widget->objectName()).hasMatch()) {
            continue;
        }
        valueField = true;
        for (const QString& text : field.texts) {
            SetValue(widget, text, field.inputMask);
            take(text);
        }
    }
    if (!valueField) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            text = edit->displayText();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            text = combo->itemText(0);
        }
        take(text);
    }
    return widest;
}

// The part of the picture its label shows, placed by the label's alignment in its contents
// rectangle, in the label's pixels.
struct ShownPart
{
    QImage picture;
    QRect inLabel;
};

ShownPart PartShown(QLabel* label, const QImage& picture)
{
    const QRect contents = label->contentsRect();
    const QRect placed =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), picture.size(), contents);
    const QRect shown = placed.intersected(contents);
    return {picture.copy(shown.translated(-placed.topLeft())).convertToFormat(QImage::Format_ARGB32), shown};
}

// Mean difference per colour channel between the opaque pixels of the part and the grab, the part
// moved by `shift` from where it belongs.
double Difference(const QImage& grab, const ShownPart& part, QPoint shift)
{
    const QPoint at = part.inLabel.topLeft() + shift;
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = 0; y < part.picture.height(); ++y) {
        if (y + at.y() < 0 || y + at.y() >= grab.height()) {
            continue;
        }
        const auto* shown = reinterpret_cast<const QRgb*>(grab.constScanLine(y + at.y()));
        const auto* expected = reinterpret_cast<const QRgb*>(part.picture.constScanLine(y));
        for (int x = 0; x < part.picture.width(); ++x) {
            if (x + at.x() < 0 || x + at.x() >= grab.width() || qAlpha(expected[x]) < 255) {
                continue;
            }
            const QRgb g = shown[x + at.x()];
            sum += std::abs(qRed(g) - qRed(expected[x])) + std::abs(qGreen(g) - qGreen(expected[x])) +
                   std::abs(qBlue(g) - qBlue(expected[x]));
            count += 3;
        }
    }
    return count > 0 ? double(sum) / double(count) : 255.0;
}

// The shift, in pixels of the layout, at which the part best matches the label's grab (brought to
// the layout's pixels).
QPoint BestShift(const QImage& grab, const ShownPart& part)
{
    constexpr int kAcross = 4;
    constexpr int kDown = 30;
    QPoint best;
    double least = Difference(grab, part, best);
    for (int dy = -kDown; dy <= kDown; ++dy) {
        for (int dx = -kAcross; dx <= kAcross; ++dx) {
            const double difference = Difference(grab, part, QPoint(dx, dy));
            if (difference < least) {
                least = difference;
                best = QPoint(dx, dy);
            }
        }
    }
    return best;
}

} // namespace

class TestFormFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void substituteFamilyIsMatched();
    void desktopFontsKeepTheirPixelSize();
    void everyBoardHasItsForm();
    void textsFit_data();
    void textsFit();
    void picturesLieUnderTheirTexts_data();
    void picturesLieUnderTheirTexts();

private:
    std::unique_ptr<ProgramWindow> mWindow;
};

void TestFormFit::initTestCase()
{
    mWindow = std::make_unique<ProgramWindow>();
    // The run's scale factor reaches the window: the forms are measured at it.
    QCOMPARE(mWindow->window.devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
}

void TestFormFit::substituteFamilyIsMatched()
{
    const QFontInfo matched(QFont(FormFonts::DesignFamily()));
    QVERIFY2(
        matched.family() == FormFonts::SubstituteFamily(),
        qPrintable(QString("\"%1\" is matched by \"%2\", not \"%3\": is the font package installed "
                           "(scripts/install-deps.sh)?")
                       .arg(FormFonts::DesignFamily(), matched.family(), FormFonts::SubstituteFamily())));
    // The forms themselves name no family; their texts reach it through the window style.
    QCOMPARE(QFontInfo(mWindow->ui.mGlobalStatusLabel->font()).family(), FormFonts::SubstituteFamily());
    auto* tabs = mWindow->ui.mTalvek25Widget->findChild<QTabWidget*>("mGroupBox");
    QCOMPARE(QFontInfo(tabs->findChild<QLabel*>("mMediaModeLabel")->font()).family(),
             FormFonts::SubstituteFamily());
    // One point is one pixel.
    QCOMPARE(QFontInfo(tabs->findChild<QLabel*>("mMediaModeLabel")->font()).pixelSize(), 13);
}

// The desktop's own font (menus and dialogs outside the window style), its font resolution and
// the style's metrics stay the desktop's: only the forms draw one point as one pixel.
void TestFormFit::desktopFontsKeepTheirPixelSize()
{
    QCOMPARE(QApplication::font(), sDesktopFont);
    QCOMPARE(
        QFontInfo(QApplication::font()).pixelSize(),
        qRound(sDesktopFont.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0));
    QCOMPARE(FontDpiVariable(), sFontDpiVariable);
    if (!sFontDpiVariable) {
        // A desktop at any scale has 96 logical dots per inch; the style sizes its parts by it.
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
        QCOMPARE(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 16);
    }
}

// The forms measured are the board table's panels, each with the table's boards.
void TestFormFit::everyBoardHasItsForm()
{
    for (const BoardPanel& row : kBoardPanels) {
        QVERIFY2(std::any_of(Forms().begin(), Forms().end(),
                             [&row](const Form& form) { return form.panel == row.panel; }),
                 qPrintable(QString::number(row.boardID, 16)));
    }
}

void TestFormFit::textsFit_data()
{
    QTest::addColumn<int>("form");
    for (size_t i = 0; i < Forms().size(); ++i) {
        QTest::newRow(qPrintable(Forms()[i].name)) << int(i);
    }
}

void TestFormFit::textsFit()
{
    QFETCH(int, form);
    const Form& f = Forms()[size_t(form)];
    const std::vector<FieldValues> fields = ValueFields(LongestTypeText(f));
    QStringList misfits;
    QStringList expected;
    for (const ExpectedMisfit& e : kExpectedMisfits) {
        if (*e.widget &&
            QRegularExpression(QRegularExpression::anchoredPattern(e.form)).match(f.name).hasMatch()) {
            expected << e.widget;
        }
    }
    for (QWidget* widget : FormWidgets(*mWindow, f)) {
        const Measured m = Measure(widget, fields);
        if (m.needed > m.available) {
            misfits << widget->objectName();
            qInfo().noquote() << f.name << widget->objectName() << "needs" << m.needed << "px in"
                              << m.available << "for" << m.text;
        }
    }
    misfits.sort();
    expected.sort();
    QCOMPARE(misfits, expected);
}

// A picture taller than its label shows its part that the label's alignment gives, at every scale.
void TestFormFit::picturesLieUnderTheirTexts_data()
{
    QTest::addColumn<int>("form");
    int rows = 0;
    for (size_t i = 0; i < Forms().size(); ++i) {
        const QString& container = Forms()[i].container;
        if (container.isEmpty()) {
            continue;
        }
        QLabel* label = PanelPicture::MainLabel(mWindow->form->findChild<QWidget*>(container));
        if (mWindow->pictures.at(container).height() > label->contentsRect().height()) {
            QTest::newRow(qPrintable(Forms()[i].name)) << int(i);
            ++rows;
        }
    }
    QCOMPARE(rows, 14);
}

void TestFormFit::picturesLieUnderTheirTexts()
{
    QFETCH(int, form);
    const QString& container = Forms()[size_t(form)].container;
    QLabel* label = PanelPicture::MainLabel(mWindow->form->findChild<QWidget*>(container));
    const ShownPart part = PartShown(label, mWindow->pictures.at(container));
    const QImage grab = label->grab()
                            .toImage()
                            .scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);

    const QPoint shift = BestShift(grab, part);
    QVERIFY2(std::abs(shift.x()) <= 1 && std::abs(shift.y()) <= 1,
             qPrintable(QString("the picture lies %1, %2 pixels off").arg(shift.x()).arg(shift.y())));
}

int main(int argc, char** argv)
{
    sFontDpiVariable = FontDpiVariable();
    QApplication app(argc, argv);
    sDesktopFont = QApplication::font();
    FormFonts::Install();
    TestFormFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formfit.moc"
