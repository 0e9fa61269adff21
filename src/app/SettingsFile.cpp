/*
 * Opens the program's INI settings and decides whether they may be used and written. The path is
 * first checked for symbolic links of other users; a refused path gives a null pointer, which a
 * caller has to handle. CWindowSettings turns that null into settings held in memory, and moves a
 * file that cannot be read to a free name before starting a fresh one. ReportUnreadableSettings
 * only tells about the problem and leaves the file where it is.
 */
#include "app/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "app/SettingsLock.h"
#include "app/StderrMessage.h"

namespace {

constexpr int kLongestLinkChain = 40;
// "<file>.unreadable", "<file>.unreadable.2", ...: files kept from earlier starts stay.
constexpr int kAsideNames = 100;

// Only meaningful once status() is not NoError: anything but a format error is reported as an
// access problem.
QString Reason(const QSettings& settings) {
    return settings.status() == QSettings::FormatError ? QStringLiteral("not a settings file")
                                                       : QStringLiteral("no access");
}

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QString::fromUtf8(kSettingsOrganisation) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}

// Whether the way to `path` leads through a symbolic link that another user owns.
bool LeadsThroughForeignLink(const QString& path) {
    // Follows the chain one link at a time, since each link may have a different owner. A missing
    // file or a plain one ends it with false, so a first start passes.
    QByteArray at = QFile::encodeName(path);
    for (int hop = 0; hop < kLongestLinkChain; ++hop) {
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return false;
        }
        if (st.st_uid != ::geteuid()) {
            return true;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t n = ::readlink(at.constData(), target.data(), target.size());
        // readlink cuts a long target short without an error, so a completely filled buffer counts
        // as unreadable, and the path is refused.
        if (n <= 0 || static_cast<std::size_t>(n) == target.size()) {
            return true;
        }
        const QByteArray next(target.data(), static_cast<qsizetype>(n));
        // A relative target counts from the link's own folder: "/a/b/x.conf" pointing to
        // "../y.conf" becomes "/a/b/../y.conf".
        at = next.startsWith('/') ? next : at.left(at.lastIndexOf('/') + 1) + next;
    }
    // A loop, or a chain still unresolved after 40 links, is refused too.
    return true;
}

// Moves the file at `path` to a free name beside it; the name, or empty (errno says why).
QString KeepAside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= kAsideNames; ++n) {
        QString aside = path + QStringLiteral(".unreadable");
        if (n > 1) {
            aside += QLatin1Char('.') + QString::number(n);
        }
        // RENAME_NOREPLACE checks and moves in one step, so a file kept earlier is not overwritten
        // even if it appears just now. Only EEXIST leads to the next number; with all 100 names
        // taken, errno is still EEXIST for the caller's message.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                        RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

}  // namespace

std::unique_ptr<QSettings> OpenSettingsFile() {
    const QString path = SettingsFilePath();
    if (LeadsThroughForeignLink(path)) {
        SayOnStderr(path +
                    QStringLiteral(" is a link of another user: the settings in it are not used"));
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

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
        // Path and reason are copied out because the object they come from is destroyed before the
        // file is moved.
        const QString path = m_settings->fileName();
        const QString reason = Reason(*m_settings);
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
    // Reached only with settings backed by a file; both in-memory cases have returned by now.
    ReleaseStaleSettingsLock(*m_settings);
}

CWindowSettings::~CWindowSettings() = default;

void CWindowSettings::ReportSave() const {
    // Does not write by itself: a failure shows only after QSettings has tried to sync.
    if (m_saving && m_settings->status() != QSettings::NoError) {
        SayOnStderr(QStringLiteral("cannot save the settings in %1: %2")
                        .arg(m_settings->fileName(), Reason(*m_settings)));
    }
}

// Settings that go nowhere: the window works with them, and nothing is written.
void CWindowSettings::StayInMemory() {
    // m_settings is never left null, so the other methods can use it unchecked.
    m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    m_saving = false;
}
