/*
 * Returns the arguments after argv[0]; with argc 0 the list is empty.
 */
#include "app/ProgramArguments.h"

#include <algorithm>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv + std::min(argc, 1), argv + argc};
}
