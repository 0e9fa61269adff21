#pragma once

#include <string>
#include <vector>

// The program's arguments after its name, in UTF-8 (on Windows as the wide command line gives
// them, not in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);
