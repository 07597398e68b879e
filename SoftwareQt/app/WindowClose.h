// How far the window's close has got: the one answer every handler, stage and worker asks before it
// starts something the close would have to undo.
// - Requested: a termination signal asked for the close; it runs once no dialog and no update
//   handler is on the stack (MainWindow::RequestClose). A user's close is not requested: it runs at
//   once.
// - Begun: the close runs (closeEvent); a second close joins it.
// - Quitting: the workers have been told to stop, by the close or by a window destroyed without one;
//   read by the workers on their own threads (CQuitFlagIF).
// - Underway: Requested or Quitting: nothing new is started, and a dialog still to open is not
//   opened. (A close that has Begun is Quitting before the window serves any event.)
// - WorkerLeftRunning: a worker did not end within the close's bound: the process must end without
//   running the destructors of what it uses.
// Written on the user-interface thread only.
#pragma once

#include <atomic>

class WindowClose
{
public:
    void Request() { mRequested = true; }
    void Begin() { mBegun = true; }
    void StopWorkers() { mQuitting = true; }
    void LeaveWorkerRunning() { mWorkerLeftRunning = true; }

    bool Requested() const { return mRequested; }
    bool Begun() const { return mBegun; }
    bool Quitting() const { return mQuitting; }
    bool Underway() const { return mRequested || mQuitting; }
    bool WorkerLeftRunning() const { return mWorkerLeftRunning; }

private:
    bool mRequested = false;
    bool mBegun = false;
    std::atomic<bool> mQuitting{false};
    bool mWorkerLeftRunning = false;
};
