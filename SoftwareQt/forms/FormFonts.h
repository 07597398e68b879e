// The fonts of the forms on Linux. The forms give their geometry in pixels and their fonts in
// points of a 72-dpi design, where one point is one pixel, and the window style names a family that
// Linux does not have. The desktop keeps its own scale, font resolution, default font and style
// metrics; the forms draw one of their points as one pixel of their layout instead, so the whole
// window grows with the desktop's scale. The compiled forms already set their sizes in pixels
// (orv-pixelfonts); the program, the form review tool and the form tests set up the rest alike:
//
//     QApplication app(argc, argv);
//     FormFonts::Install();
//     widget->setStyleSheet(FormFonts::SheetInPixels(sheet)); // every sheet applied at run time
#pragma once

#include <QString>

class FormFonts
{
public:
    // The family the window style names, and the family with the same (Helvetica) metrics that
    // takes its place here, with the Debian package that brings it.
    static QString DesignFamily();
    static QString SubstituteFamily();
    static QString SubstitutePackage();

    // After the application object exists: the design family maps to the substitute. When the
    // substitute is not installed, one line on standard error names its package.
    static void Install();

    // The style sheet with its sizes in points written as the same number of pixels (PointSizes.h).
    static QString SheetInPixels(const QString& sheet);
};
