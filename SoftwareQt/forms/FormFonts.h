// The fonts of the forms on Linux. The forms give their geometry in pixels and their fonts in
// points of a 72-dpi desktop, where one point is one pixel, and the window style names a family
// that Linux does not have. The desktop keeps its own scale, font resolution, default font and
// style metrics; the forms draw one of their points as one pixel of their layout instead, so the
// whole window grows with the desktop's scale. The program, the form review tool and the form
// tests set fonts up alike:
//
//     QApplication app(argc, argv);
//     FormFonts::Install();
//     ui.setupUi(container);
//     FormFonts::ToLayoutPixels(container);                  // once the forms are built
//     widget->setStyleSheet(FormFonts::SheetInPixels(sheet)); // for every sheet applied at run time
#pragma once

#include <QString>

class QWidget;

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

    // Every font size in points that the widgets under root (root included) were given, by
    // their own font or by their style sheet, becomes the same number of pixels.
    static void ToLayoutPixels(QWidget* root);
    // The style sheet with its sizes in points written as the same number of pixels.
    static QString SheetInPixels(const QString& sheet);
};
