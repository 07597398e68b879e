// The forms give their font sizes in points of a 72-dpi design, where one point is one pixel of the
// form's layout; they are drawn as pixel sizes, which keep the layout whole at any desktop scale (a
// scale multiplies pixels). The one rule that turns the one into the other, for the style sheets
// applied at run time (FormFonts) and for the compiled forms (the build tool orv-pixelfonts).
#pragma once

#include <QString>

namespace PointSizes {

// The text with every size in points ("12pt", "10.5pt", ".5pt"; a number directly followed by "pt"
// at the end of a word) written as the same number of pixels.
QString InPixels(const QString& text);

// A header written by uic, with its fonts set as pixel sizes and its style sheets in pixels.
QString FormHeaderInPixels(const QString& header);

} // namespace PointSizes
