/*
 * Names the design family, its substitute and the substitute's package. Maps the design family to
 * the substitute at start-up, and hands style sheets to PointSizes so their points become pixels.
 */
#include "FormFonts.h"

#include "PointSizes.h"

#include <QFont>
#include <QFontDatabase>

#include <cstdio>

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
    // The substitution is registered even when the substitute is missing; only the warning depends
    // on it.
    if (!QFontDatabase::hasFamily(SubstituteFamily())) {
        std::fprintf(stderr,
                     "The font family \"%s\" is missing: texts may be clipped. Install the package %s.\n",
                     qPrintable(SubstituteFamily()), qPrintable(SubstitutePackage()));
    }
}

QString FormFonts::SheetInPixels(const QString& sheet)
{
    return PointSizes::InPixels(sheet);
}
