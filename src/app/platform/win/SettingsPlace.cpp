#include "app/SettingsPlace.h"

#include <QCoreApplication>
#include <QSettings>
#include <cerrno>

#include "app/SettingsFile.h"

// The registry, under the key that stations' machines already hold.
std::unique_ptr<QSettings> OpenSettingsFile() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromUtf8(kSettingsOrganisation),
                                       QCoreApplication::applicationName());
}

// A registry key is no file to move: what cannot be read there keeps its default.
QString KeepAside(const QString&) {
    errno = ENOTSUP;
    return {};
}
