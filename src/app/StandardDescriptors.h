#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that the first files
// the program opens do not take their numbers and get its input and output. Must run before
// anything opens a file; false when /dev/null cannot be opened.
bool ReopenClosedStandardDescriptors();
