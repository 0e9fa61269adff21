/*
 * Records a device's loss once and announces it through a signal.
 */
#include "serial/qt/DevicePort.h"

void CDevicePort::Lose() {
    if (!m_lost) {
        m_lost = true;
        m_active = false;
        emit lostLater();
    }
}
