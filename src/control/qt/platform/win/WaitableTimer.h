#pragma once

#include <windows.h>

// A waitable timer that counts in 100 ns where the system has high-resolution ones, else an
// ordinary one; null when neither can be had.
HANDLE CreateFineWaitableTimer();
