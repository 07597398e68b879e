#include "FormFonts.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QtGlobal>

namespace {

constexpr char kResolutionVariable[] = "QT_FONT_DPI";
constexpr int kFormDpi = 72;
constexpr double kPointsPerInch = 72.0;
// The logical resolution the toolkit gives a desktop at scale factor 1 (higher scale factors
// multiply pixels, not points).
constexpr double kDesktopDpi = 96.0;

struct SavedResolution
{
    bool set = false;
    QByteArray value;
};

SavedResolution& Saved()
{
    static SavedResolution saved;
    return saved;
}

// The widget classes that a desktop theme can give fonts of their own.
const char* const kThemedClasses[] = {
    "QMenu",
    "QMenuBar",
    "QMenuItem",
    "QMessageBox",
    "QLabel",
    "QTipLabel",
    "QStatusBar",
    "QMdiSubWindowTitleBar",
    "QDockWidgetTitle",
    "QPushButton",
    "QCheckBox",
    "QRadioButton",
    "QToolButton",
    "QAbstractItemView",
    "QListView",
    "QHeaderView",
    "QListBox",
    "QComboMenuItem",
    "QComboLineEdit",
    "QSmallFont",
    "QMiniFont",
    "QTabBar",
    "QGroupBox",
    "QAbstractSpinBox",
    "QLineEdit",
    "QTextEdit",
    "QPlainTextEdit",
    "QComboBox",
    "QToolBar",
};

QFont AtDesktopPixelSize(QFont font)
{
    if (font.pointSizeF() > 0) {
        font.setPixelSize(qRound(font.pointSizeF() * kDesktopDpi / kPointsPerInch));
    }
    return font;
}

} // namespace

QString FormFonts::DesignFamily()
{
    return QStringLiteral("Lucida Grande");
}

QString FormFonts::SubstituteFamily()
{
    return QStringLiteral("Liberation Sans");
}

void FormFonts::PrepareResolution()
{
    SavedResolution& saved = Saved();
    saved.set = qEnvironmentVariableIsSet(kResolutionVariable);
    saved.value = qgetenv(kResolutionVariable);
    qputenv(kResolutionVariable, QByteArray::number(kFormDpi));
}

void FormFonts::Install()
{
    const SavedResolution& saved = Saved();
    if (saved.set) {
        qputenv(kResolutionVariable, saved.value);
    } else {
        qunsetenv(kResolutionVariable);
    }
    QFont::insertSubstitution(DesignFamily(), SubstituteFamily());

    // Setting the application font forgets the fonts of the themed classes, so they are read first.
    const QFont desktop = QApplication::font();
    QHash<const char*, QFont> themed;
    for (const char* name : kThemedClasses) {
        const QFont font = QApplication::font(name);
        if (font != desktop) {
            themed.insert(name, font);
        }
    }
    QApplication::setFont(AtDesktopPixelSize(desktop));
    for (auto it = themed.cbegin(); it != themed.cend(); ++it) {
        QApplication::setFont(AtDesktopPixelSize(it.value()), it.key());
    }
}
