/*
 * Opens the window's settings and settles in the constructor whether this run saves at all. A
 * readable file is used as it is, an unreadable one is moved aside and a fresh object opened on
 * its path, and when neither works an in-memory object steps in. ReportSave later relies on
 * m_saving to tell these cases apart.
 */
#include "app/SettingsFile.h"

#include <QSettings>
#include <cerrno>
#include <cstring>

#include "app/SettingsLock.h"
#include "app/SettingsPlace.h"
#include "app/StderrMessage.h"

namespace {

QString Reason(const QSettings& settings) {
    // Meaningful only once status() is not NoError, because whatever is not a format error reads
    // as no access.
    return settings.status() == QSettings::FormatError ? QStringLiteral("not a settings file")
                                                       : QStringLiteral("no access");
}

}  // namespace

void ReportUnreadableSettings(const QSettings& settings) {
    if (settings.status() != QSettings::NoError) {
        SayOnStderr(
            QStringLiteral("cannot read the settings in %1: %2; what cannot be read keeps its "
                           "default")
                .arg(settings.fileName(), Reason(settings)));
    }
}

CWindowSettings::CWindowSettings() : m_settings(OpenSettingsFile()) {
    if (!m_settings) {
        StayInMemory();
        return;
    }
    if (m_settings->status() != QSettings::NoError) {
        const QString path = m_settings->fileName();
        const QString reason = Reason(*m_settings);
        // The object goes before its file is moved, so it cannot write to that path afterwards;
        // path and reason are copied first because they come from it.
        m_settings.reset();
        const QString aside = KeepAside(path);
        if (aside.isEmpty()) {
            SayOnStderr(
                QStringLiteral("cannot read the settings in %1: %2; they cannot be moved aside "
                               "(%3), so nothing is saved")
                    .arg(path, reason, QString::fromLocal8Bit(std::strerror(errno))));
            StayInMemory();
            return;
        }
        SayOnStderr(
            QStringLiteral("cannot read the settings in %1: %2; they are kept as %3, and a fresh "
                           "file is saved")
                .arg(path, reason, aside));
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    ReleaseStaleSettingsLock(*m_settings);
}

CWindowSettings::~CWindowSettings() = default;

// Does not sync by itself: QSettings writes lazily, so status() covers only what has been written
// by the time of the call.
void CWindowSettings::ReportSave() const {
    if (m_saving && m_settings->status() != QSettings::NoError) {
        SayOnStderr(QStringLiteral("cannot save the settings in %1: %2")
                        .arg(m_settings->fileName(), Reason(*m_settings)));
    }
}

// Settings that go nowhere: the window works with them, and nothing is written.
void CWindowSettings::StayInMemory() {
    m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    m_saving = false;
}
