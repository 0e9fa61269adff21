#pragma once

// The platform's beeper: ALSA on Linux, the system's Beep on Windows.
#ifdef _WIN32
#include "app/platform/win/SystemBeeper.h"
using CBeeper = CSystemBeeper;
#else
#include "app/AlsaBeeper.h"
using CBeeper = CAlsaBeeper;
#endif
