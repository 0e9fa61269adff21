/*
 * Gives each port offered to the operator a number that outlasts the run. Ports gathers the
 * system's ports, the extra paths and the virtual port without repeats; where names carry no
 * number of their own, it then frees the numbers of vanished paths and gives each listed path its
 * saved number or the lowest free one. Find goes the other way, from number to path, over the same
 * settings keys, so there it resolves only numbers that the settings already hold.
 */
#include "serial/qt/PortCatalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>
#include <set>

#include "serial/PortList.h"
#include "serial/qt/PortNaming.h"

namespace {
const QString kGroup = QStringLiteral("SerialPorts");
const QString kKeyPrefix = QStringLiteral("COM");

// The number a key "COM<n>" stands for; 0 for any other key.
std::int32_t NumberOfKey(const QString& key) {
    if (!key.startsWith(kKeyPrefix)) {
        return 0;
    }
    bool ok = false;
    const int number = key.mid(kKeyPrefix.size()).toInt(&ok);
    // Comparing with the number written out again leaves one spelling per number: COM03 converts
    // to 3 but is refused because it differs from COM3.
    return ok && number >= 1 && key == kKeyPrefix + QString::number(number) ? number : 0;
}

QString KeyOf(std::int32_t number) {
    return kGroup + QLatin1Char('/') + kKeyPrefix + QString::number(number);
}

struct SavedNumber {
    std::int32_t number;
    QString path;
};

// The numbers the settings hold, in the settings' order of their keys.
std::vector<SavedNumber> SavedNumbers(const QSettings& settings) {
    std::vector<SavedNumber> saved;
    const QString prefix = kGroup + QLatin1Char('/');
    for (const QString& key : settings.allKeys()) {
        const std::int32_t number =
            key.startsWith(prefix) ? NumberOfKey(key.mid(prefix.size())) : 0;
        if (number != 0) {
            saved.push_back({number, settings.value(key).toString()});
        }
    }
    return saved;
}

// A serial device keeps its number while it is unplugged; a pseudo-terminal or a link does not.
bool IsDevicePath(const QString& path) {
    // So /dev/ttyUSB0 counts as a device, while /dev/pts/3 and a link under /tmp do not.
    return path.startsWith(QStringLiteral("/dev/")) &&
           !path.startsWith(QStringLiteral("/dev/pts/"));
}
}  // namespace

CPortCatalog::CPortCatalog(QSettings& settings, QStringList extraDevices, QString virtualLinkPath)
    : m_settings(settings),
      m_extraDevices(std::move(extraDevices)),
      m_virtualLinkPath(std::move(virtualLinkPath)) {}

std::vector<NumberedPort> CPortCatalog::Ports() {
    std::vector<NumberedPort> ports;
    QStringList seen;
    // A port named by its number is one port however its name is spelt (COM3, \\.\COM3).
    std::set<std::int32_t> seenNumbers;
    const auto add = [&](const QString& path, const QString& description, bool isVirtual) {
        const std::optional<std::int32_t> own = OwnPortNumber(path);
        // The insert stands last because it claims the number: a path refused by an earlier test
        // must not use it up.
        if (path.isEmpty() || seen.contains(path) || (PortsNumberedByName() && !own) ||
            (own && !seenNumbers.insert(*own).second)) {
            return;
        }
        seen.append(path);
        ports.push_back(NumberedPort{path, description, own.value_or(0), isVirtual});
    };
    // The virtual port's path is never opened as a device, even when also named as one.
    seen.append(m_virtualLinkPath);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        add(info.systemLocation(), info.description(), false);
    }
    for (const QString& path : m_extraDevices) {
        add(path, QString(), false);
    }
    // The entry served only to block the path above; left in place, it would make the next call
    // refuse the virtual port too.
    seen.removeOne(m_virtualLinkPath);
    // In the window's language; headless, where no translation is loaded, as written.
    add(m_virtualLinkPath, QCoreApplication::translate("CPortCatalog", "虚拟串口"), true);
    if (PortsNumberedByName()) {
        return ports;
    }
    // Freeing comes before numbering, so a new path can take over a number given back in the same
    // pass.
    GiveBackNumbersOfVanishedPaths(seen);
    for (NumberedPort& port : ports) {
        port.number = NumberFor(port.path);
    }
    return ports;
}

std::optional<NumberedPort> CPortCatalog::Find(std::int32_t number) const {
    if (number < 1) {
        return std::nullopt;
    }
    if (PortsNumberedByName()) {
        return NumberedPort{OwnPortPath(number), QString(), number, false};
    }
    // Whether the path exists now is not checked, so an unplugged device is still found and the
    // failure shows on opening.
    const QString path = m_settings.value(KeyOf(number)).toString();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return NumberedPort{path, QString(), number, path == m_virtualLinkPath};
}

void CPortCatalog::GiveBackNumbersOfVanishedPaths(const QStringList& offered) {
    // The loop runs over a copied list, so removing keys from the settings does not disturb it.
    for (const SavedNumber& saved : SavedNumbers(m_settings)) {
        if (!offered.contains(saved.path) && !IsDevicePath(saved.path) &&
            !QFileInfo::exists(saved.path)) {
            m_settings.remove(KeyOf(saved.number));
        }
    }
}

std::int32_t CPortCatalog::NumberFor(const QString& path) {
    if (const std::optional<std::int32_t> saved = SavedPortNumber(m_settings, path)) {
        return *saved;
    }
    // Numbers of devices that are away count as taken too. With 1, 2 and 4 in use, a new path gets
    // 3.
    std::set<std::int32_t> taken;
    for (const SavedNumber& saved : SavedNumbers(m_settings)) {
        taken.insert(saved.number);
    }
    std::int32_t lowest = 1;
    while (taken.contains(lowest)) {
        ++lowest;
    }
    m_settings.setValue(KeyOf(lowest), path);
    return lowest;
}

std::optional<std::int32_t> SavedPortNumber(const QSettings& settings, const QString& path) {
    // Should two keys hold the same path, the first in the settings' key order wins.
    for (const SavedNumber& saved : SavedNumbers(settings)) {
        if (saved.path == path) {
            return saved.number;
        }
    }
    return std::nullopt;
}

void EnumerateSerialPorts(std::vector<std::string>& texts, CPortCatalog& catalog) {
    // Listing is not read-only: Ports may store new numbers and remove old ones, hence the
    // non-const catalog.
    for (const NumberedPort& port : catalog.Ports()) {
        texts.push_back(PortEntryText(port).toStdString());
    }
}
