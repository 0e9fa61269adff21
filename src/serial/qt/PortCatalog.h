#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/qt/PortLookup.h"
#include "serial/qt/PortNaming.h"

class QSettings;

// The ports offered to the operator, each with a stable COM number. On Windows that is the number
// of the port's own name, and nothing is kept. Elsewhere numbers live in the owner's settings,
// group "SerialPorts", one key "COM<n>" per number whose value is the device path (so paths with
// '/' need no escaping). A path seen for the first time gets the lowest free number. A device
// under /dev keeps its number while it is away; any other path that is gone and not offered gives
// its number back, so the group stays as small as what was really seen.
class CPortCatalog final : public IPortLookup {
public:
    // `extraDevices`: paths given on the command line (socat links and the like).
    // `virtualLinkPath`: where the virtual port's link for the station goes; empty for none.
    CPortCatalog(QSettings& settings, QStringList extraDevices, QString virtualLinkPath);

    // The ports present now, numbered: QSerialPortInfo's devices, the extra devices, the virtual
    // port, each path once.
    std::vector<NumberedPort> Ports();
    // The port that has number `number`, whether or not it is present now.
    std::optional<NumberedPort> Find(std::int32_t number) const override;

private:
    void GiveBackNumbersOfVanishedPaths(const QStringList& offered);
    std::int32_t NumberFor(const QString& path);

    QSettings& m_settings;
    QStringList m_extraDevices;
    QString m_virtualLinkPath;
};

// The number the settings hold for `path`, without giving it one.
std::optional<std::int32_t> SavedPortNumber(const QSettings& settings, const QString& path);

// Appends the entry text (UTF-8) of every port of the catalog.
void EnumerateSerialPorts(std::vector<std::string>& texts, CPortCatalog& catalog);
