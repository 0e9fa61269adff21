#include "serial/qt/PortChannel.h"
#include "serial/qt/platform/win/ComPort.h"

std::unique_ptr<CPortChannel> OpenDeviceChannel(const QString& path, QString& error) {
    return CComPort::Create(path, error);
}

QString DefaultVirtualLinkPath() { return {}; }

std::unique_ptr<CPortChannel> OpenVirtualChannel(const QString&, QString& error) {
    error = QStringLiteral(
        "a virtual port needs a pseudo-terminal, which Windows does not have; pair two COM ports "
        "with a virtual null-modem driver and give one with --device COMn");
    return nullptr;
}
