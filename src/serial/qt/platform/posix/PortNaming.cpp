/*
 * Leaves numbering to the catalog: names give no number or path here, and an entry joins path,
 * optional description and number through WithPortNumber.
 */
#include "serial/qt/PortNaming.h"

#include "serial/qt/PortEntryOrder.h"

std::optional<std::int32_t> OwnPortNumber(const QString&) { return std::nullopt; }

bool PortsNumberedByName() { return false; }

QString OwnPortPath(std::int32_t) { return {}; }

QString PortEntryText(const NumberedPort& port) {
    QString base = port.path;
    if (!port.description.isEmpty()) {
        base += QStringLiteral(" - ") + port.description;
    }
    return WithPortNumber(base, port.number);
}
