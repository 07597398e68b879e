// The command-line switches: they choose the run mode (sUserRunMode) before any application
// object exists, or end the program with the usage text.
#pragma once

#include <cstdio>

// Writes the usage text to standard output.
void printHelp();
void PrintUsage(FILE* out);

// Reads the switches into sUserRunMode. Returns the exit code when the program is to end here
// (usage asked for, an invalid switch, a bad parameter), or -1 to go on.
int ReadSwitches(int argc, char* argv[], FILE* out);
