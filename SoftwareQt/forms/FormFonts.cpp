#include "FormFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QRegularExpression>

#include <cstdio>

namespace {

// A size in points inside a style sheet: a number directly followed by "pt".
const QRegularExpression& PointSize()
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+(?:\\.\\d+)?|\\.\\d+)pt\\b"));
    return pattern;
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

QString FormFonts::SheetInPixels(const QString& sheet)
{
    QString pixels = sheet;
    return pixels.replace(PointSize(), QStringLiteral("\\1px"));
}
