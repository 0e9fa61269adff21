#include "app/SettingsLock.h"

#include <QLockFile>
#include <QSettings>

namespace {
// Qt holds the lock only while it writes the file, for milliseconds.
constexpr int kStaleAfterMs = 1000;
constexpr int kLongestWaitMs = 2 * kStaleAfterMs;
}  // namespace

void ReleaseStaleSettingsLock(const QSettings& settings) {
    QLockFile lock(settings.fileName() + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleAfterMs);
    if (lock.tryLock(kLongestWaitMs)) {
        lock.unlock();
    }
}
