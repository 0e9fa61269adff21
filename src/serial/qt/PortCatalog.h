#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QSettings;

// The ports offered to the operator, each with a stable COM number. Numbers live in the owner's
// settings, group "SerialPorts", one key "COM<n>" per number whose value is the device path (so
// paths with '/' need no escaping). A path seen for the first time gets the lowest free number.
class CPortCatalog {
public:
    struct Port {
        QString path;
        QString description;
        std::int32_t number = 0;
        bool isVirtual = false;
    };

    // `extraDevices`: paths given on the command line (socat links and the like).
    // `virtualLinkPath`: where the virtual port's link for the station goes; empty for none.
    CPortCatalog(QSettings& settings, QStringList extraDevices, QString virtualLinkPath);

    // The ports present now, numbered: QSerialPortInfo's devices, the extra devices, the virtual
    // port, each path once.
    std::vector<Port> Ports();
    // The port that has number `number`, whether or not it is present now.
    std::optional<Port> Find(std::int32_t number) const;
    const QString& VirtualLinkPath() const { return m_virtualLinkPath; }

private:
    std::int32_t NumberFor(const QString& path);

    QSettings& m_settings;
    QStringList m_extraDevices;
    QString m_virtualLinkPath;
};

// The entry text of a port: path and description, then its number, e.g.
// "/dev/ttyUSB0 - FTDI adapter (COM3)". When path or description holds "COM" and a digit
// themselves, the number goes first, "(COM3) /tmp/COM1", so that it is the first one found.
QString PortEntryText(const CPortCatalog::Port& port);

// Appends the entry text (UTF-8) of every port of the catalog.
void EnumerateSerialPorts(std::vector<std::string>& texts, CPortCatalog& catalog);
