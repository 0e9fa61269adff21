/*
 * Forwards both virtual-port functions to CVirtualPort, whose pseudo-terminal backs the channel
 * returned here.
 */
#include "serial/qt/PortChannel.h"
#include "serial/qt/VirtualPort.h"

QString DefaultVirtualLinkPath() { return CVirtualPort::DefaultLinkPath(); }

std::unique_ptr<CPortChannel> OpenVirtualChannel(const QString& path, QString& error) {
    return CVirtualPort::Create(path, error);
}
