// Termination signals (SIGTERM from a logout or kill, SIGINT, SIGHUP) close the main window as its
// Close box does, rather than ending the program where it stands: the transfer is cancelled with
// its error packet, the device's upload claim goes back and the workers are joined.
//
// The handler only writes the signal to a pipe; a socket notifier on the window's thread reads it
// and asks the window to close (MainWindow::RequestClose). Installed once per process; the
// notifier lives as a child of the window it closes. A signal that comes before the window exists
// waits in the pipe, and closes the window as soon as its notifier is there.
#pragma once

class MainWindow;

// Catches the signals from now on, before the window is built; false when the pipe or the
// handlers could not be set up (the signals then keep their default).
bool HoldTerminationSignals();
// Holds them if that was not done yet, and hands them to the window; false as above.
bool CloseOnTerminationSignals(MainWindow& window);
