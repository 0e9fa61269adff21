#include "app/StandardDescriptors.h"

// Windows hands out handles, not the lowest free number: a file opened later never becomes
// standard input or output.
bool ReopenClosedStandardDescriptors() { return true; }
