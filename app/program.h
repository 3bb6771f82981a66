#pragma once

// The program's entry and exit, between the platform's start-up code and its process exit.

namespace app {

// Starts the installed toolkit, sets up the shared state and the exit step, opens the main window
// and runs the event loop until the last window is gone. Returns 0.
int ProgramMain();

// Normal shutdown after ProgramMain: runs the exit steps, lets the toolkit release what it holds,
// and returns the exit status to end the process with.
int FinishProgram(int status);

}  // namespace app
