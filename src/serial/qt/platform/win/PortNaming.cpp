#include "serial/qt/PortNaming.h"

#include <QCoreApplication>

#include "serial/ComPortName.h"
#include "serial/qt/PortEntryOrder.h"

std::optional<std::int32_t> OwnPortNumber(const QString& path) {
    return ComNameNumber(path.toStdString());
}

bool PortsNumberedByName() { return true; }

QString OwnPortPath(std::int32_t number) { return QStringLiteral("\\\\.\\COM%1").arg(number); }

// The path says no more than the number does; a port without a description still needs a text
// that does not begin with "COM".
QString PortEntryText(const NumberedPort& port) {
    return WithPortNumber(port.description.isEmpty()
                              ? QCoreApplication::translate("CPortCatalog", "串口")
                              : port.description,
                          port.number);
}
