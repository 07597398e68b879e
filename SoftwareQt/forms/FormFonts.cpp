#include "FormFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>

namespace {

// A size in points inside a style sheet: a number directly followed by "pt".
const QRegularExpression& PointSize()
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+(?:\\.\\d+)?|\\.\\d+)pt\\b"));
    return pattern;
}

// The widget's own font, when it gives a size in points, at that many pixels.
void OwnFontToPixels(QWidget* widget)
{
    if (!widget->testAttribute(Qt::WA_SetFont)) {
        return;
    }
    QFont font = widget->font();
    if ((font.resolveMask() & QFont::SizeResolved) && font.pointSizeF() > 0) {
        font.setPixelSize(qRound(font.pointSizeF()));
        widget->setFont(font);
    }
}

void OwnSheetToPixels(QWidget* widget)
{
    const QString sheet = widget->styleSheet();
    if (sheet.contains(PointSize())) {
        widget->setStyleSheet(FormFonts::SheetInPixels(sheet));
    }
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

QString FormFonts::SubstitutePackage()
{
    return QStringLiteral("fonts-liberation");
}

void FormFonts::Install()
{
    QFont::insertSubstitution(DesignFamily(), SubstituteFamily());
    if (!QFontDatabase::hasFamily(SubstituteFamily())) {
        std::fprintf(stderr,
                     "The font family \"%s\" is missing: texts may be clipped. Install the package %s.\n",
                     qPrintable(SubstituteFamily()), qPrintable(SubstitutePackage()));
    }
}

void FormFonts::ToLayoutPixels(QWidget* root)
{
    // Parents first: a child inherits its parent's size unless it names one of its own.
    OwnFontToPixels(root);
    OwnSheetToPixels(root);
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        OwnFontToPixels(widget);
        OwnSheetToPixels(widget);
    }
}

QString FormFonts::SheetInPixels(const QString& sheet)
{
    QString pixels = sheet;
    return pixels.replace(PointSize(), QStringLiteral("\\1px"));
}
