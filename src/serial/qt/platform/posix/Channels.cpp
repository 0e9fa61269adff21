#include "serial/qt/DevicePort.h"
#include "serial/qt/PortChannel.h"
#include "serial/qt/VirtualPort.h"

std::unique_ptr<CPortChannel> OpenDeviceChannel(const QString& path, QString& error) {
    return CDevicePort::Create(path, error);
}

QString DefaultVirtualLinkPath() { return CVirtualPort::DefaultLinkPath(); }

std::unique_ptr<CPortChannel> OpenVirtualChannel(const QString& path, QString& error) {
    return CVirtualPort::Create(path, error);
}
