// Apart from VirtualPort.cpp: the kernel's termios2, which tells any speed as a number, cannot be
// declared beside the C library's termios.
#include "serial/qt/VirtualPortLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool ReadStationLine(int master, std::int32_t& baud, bool& twoStopBits) {
    // On a master the terminal calls answer for the slave, as the station left it.
    termios2 tio{};
    if (::ioctl(master, TCGETS2, &tio) != 0) {
        return false;
    }
    baud = static_cast<std::int32_t>(tio.c_ospeed);
    twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    return true;
}
