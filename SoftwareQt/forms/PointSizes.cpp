/*
 * Rewrites point sizes as pixel sizes: FormHeaderInPixels renames uic's setPointSize calls, then
 * InPixels swaps each matched pt suffix for px.
 */
#include "PointSizes.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& PointSize()
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+(?:\\.\\d+)?|\\.\\d+)pt\\b"));
    return pattern;
}

} // namespace

QString PointSizes::InPixels(const QString& text)
{
    QString pixels = text;
    // Group 1 keeps the number, so "10.5pt" becomes "10.5px"; "12ptx" has no word end after "pt"
    // and stays as it is.
    return pixels.replace(PointSize(), QStringLiteral("\\1px"));
}

QString PointSizes::FormHeaderInPixels(const QString& header)
{
    QString pixels = header;
    pixels.replace(QStringLiteral(".setPointSize("), QStringLiteral(".setPixelSize("));
    return InPixels(pixels);
}
