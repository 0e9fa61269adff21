/*
 * Offers no virtual port: the default link path is empty, and opening one fails with advice in
 * `error`.
 */
#include "serial/qt/PortChannel.h"

QString DefaultVirtualLinkPath() { return {}; }

std::unique_ptr<CPortChannel> OpenVirtualChannel(const QString&, QString& error) {
    error = QStringLiteral(
        "a virtual port needs a pseudo-terminal, which Windows does not have; pair two COM ports "
        "with a virtual null-modem driver and give one with --device COMn");
    return nullptr;
}
