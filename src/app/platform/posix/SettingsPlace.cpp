/*
 * Opens the settings as an INI file under the user's configuration folder, and moves a settings
 * file aside under a free name. Opening first follows the links at the file's own name and gives
 * null, with a message on stderr, when the check refuses them. Moving aside gives the new name, or
 * an empty string when no rename succeeds.
 */
#include "app/SettingsPlace.h"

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

#include "app/SettingsFile.h"
#include "app/StderrMessage.h"

namespace {

constexpr int kLongestLinkChain = 40;
// "<file>.unreadable", "<file>.unreadable.2", ...: files kept from earlier starts stay.
constexpr int kAsideNames = 100;

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + QString::fromUtf8(kSettingsOrganisation) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}

// Whether the way to `path` leads through a symbolic link that another user owns.
bool LeadsThroughForeignLink(const QString& path) {
    QByteArray at = QFile::encodeName(path);
    for (int hop = 0; hop < kLongestLinkChain; ++hop) {
        struct stat st {};
        // A name that cannot be examined, such as a file not made yet, ends the chain just as a
        // plain file does.
        if (::lstat(at.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return false;
        }
        if (st.st_uid != ::geteuid()) {
            return true;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t n = ::readlink(at.constData(), target.data(), target.size());
        // readlink cuts a long target without an error, so a full buffer may hold only part of it
        // and counts as foreign.
        if (n <= 0 || static_cast<std::size_t>(n) == target.size()) {
            return true;
        }
        const QByteArray next(target.data(), static_cast<qsizetype>(n));
        // A relative target counts from the link's own folder: /a/b.conf pointing to c.conf goes
        // on at /a/c.conf.
        at = next.startsWith('/') ? next : at.left(at.lastIndexOf('/') + 1) + next;
    }
    // Forty links without an end, as in a loop, count as foreign.
    return true;
}

}  // namespace

QString KeepAside(const QString& path) {
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= kAsideNames; ++n) {
        QString aside = path + QStringLiteral(".unreadable");
        if (n > 1) {
            aside += QLatin1Char('.') + QString::number(n);
        }
        // The kernel checks and renames in one step, so a file kept earlier is not overwritten
        // even if its name was taken just now.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                        RENAME_NOREPLACE) == 0) {
            return aside;
        }
        // Only a taken name is worth another try; other errors would meet the next name too.
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

std::unique_ptr<QSettings> OpenSettingsFile() {
    const QString path = SettingsFilePath();
    if (LeadsThroughForeignLink(path)) {
        SayOnStderr(path +
                    QStringLiteral(" is a link of another user: the settings in it are not used"));
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}
