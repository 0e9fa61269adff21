#pragma once

#include <string>

// The window lives in a module of its own that only a run with a window loads, so that a headless
// run maps and relocates none of the Widgets, Gui and Charts libraries.

// The module's entry: runs the window's application on the arguments, returns the exit code.
using RunWindowEntry = int (*)(int& argc, char** argv, const std::string& program);
inline constexpr const char* kRunWindowSymbol = "TrevanoRunWindow";

// Loads the module from its place beside the program and runs the window.
int RunWindowModule(int& argc, char** argv, const std::string& program);
