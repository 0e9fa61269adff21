#include "serial/qt/PortCatalog.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <set>

#include "serial/PortList.h"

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
    return ok && number >= 1 && key == kKeyPrefix + QString::number(number) ? number : 0;
}

QString KeyOf(std::int32_t number) {
    return kGroup + QLatin1Char('/') + kKeyPrefix + QString::number(number);
}
}  // namespace

CPortCatalog::CPortCatalog(QSettings& settings, QStringList extraDevices, QString virtualLinkPath)
    : m_settings(settings),
      m_extraDevices(std::move(extraDevices)),
      m_virtualLinkPath(std::move(virtualLinkPath)) {}

std::vector<CPortCatalog::Port> CPortCatalog::Ports() {
    std::vector<Port> ports;
    QStringList seen;
    const auto add = [&](const QString& path, const QString& description, bool isVirtual) {
        if (path.isEmpty() || seen.contains(path)) {
            return;
        }
        seen.append(path);
        ports.push_back(Port{path, description, NumberFor(path), isVirtual});
    };
    // The virtual port's path is never opened as a device, even when also named as one.
    seen.append(m_virtualLinkPath);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        add(info.systemLocation(), info.description(), false);
    }
    for (const QString& path : m_extraDevices) {
        add(path, QString(), false);
    }
    seen.removeOne(m_virtualLinkPath);
    add(m_virtualLinkPath, QStringLiteral("虚拟串口"), true);
    return ports;
}

std::optional<CPortCatalog::Port> CPortCatalog::Find(std::int32_t number) const {
    if (number < 1) {
        return std::nullopt;
    }
    const QString path = m_settings.value(KeyOf(number)).toString();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return Port{path, QString(), number, path == m_virtualLinkPath};
}

std::int32_t CPortCatalog::NumberFor(const QString& path) {
    m_settings.beginGroup(kGroup);
    const QStringList keys = m_settings.childKeys();
    std::set<std::int32_t> taken;
    std::int32_t found = 0;
    for (const QString& key : keys) {
        const std::int32_t number = NumberOfKey(key);
        if (number == 0) {
            continue;
        }
        taken.insert(number);
        if (found == 0 && m_settings.value(key).toString() == path) {
            found = number;
        }
    }
    m_settings.endGroup();
    if (found != 0) {
        return found;
    }
    std::int32_t lowest = 1;
    while (taken.contains(lowest)) {
        ++lowest;
    }
    m_settings.setValue(KeyOf(lowest), path);
    return lowest;
}

QString PortEntryText(const CPortCatalog::Port& port) {
    QString base = port.path;
    if (!port.description.isEmpty()) {
        base += QStringLiteral(" - ") + port.description;
    }
    const QString number = QStringLiteral("(COM%1)").arg(port.number);
    if (base.startsWith(QStringLiteral("COM")) || FindPortNumber(base.toStdString())) {
        return number + QLatin1Char(' ') + base;
    }
    return base + QLatin1Char(' ') + number;
}

void EnumerateSerialPorts(std::vector<std::string>& texts, CPortCatalog& catalog) {
    for (const CPortCatalog::Port& port : catalog.Ports()) {
        texts.push_back(PortEntryText(port).toStdString());
    }
}
