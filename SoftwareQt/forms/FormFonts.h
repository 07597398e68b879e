// The fonts of the forms on Linux. The forms give their geometry in pixels and their fonts in
// points of a 72-dpi desktop, where one point is one pixel, and the window style names a family
// that Linux does not have. The program, the form review tool and the form tests set fonts up alike:
//
//     FormFonts::PrepareResolution();   // before the application object exists
//     QApplication app(argc, argv);
//     FormFonts::Install();
#pragma once

#include <QString>

class FormFonts
{
public:
    // The family the window style names, and the family with the same (Helvetica) metrics that
    // takes its place here; fonts-liberation packages it.
    static QString DesignFamily();
    static QString SubstituteFamily();

    // One point becomes one pixel: the toolkit reads its font resolution once, while the
    // application object is built.
    static void PrepareResolution();
    // After the application object exists: the environment as it was (programs this one starts
    // keep their own font resolution), the substitution, and the desktop's fonts (menus, dialogs)
    // at the pixel size they have at the desktop's usual resolution.
    static void Install();
};
