// The application's set-up, one for the program, its tests and its benchmarks: the forms' fonts
// (FormFonts) and the names its preferences store is filed under. It runs once the application
// object exists and does not create it: the program runs a QtSingleApplication, the tests a
// QApplication made after their own environment is in place.
//
//     QtSingleApplication app(argc, argv, true);
//     SetUpApplication();
#pragma once

void SetUpApplication();
