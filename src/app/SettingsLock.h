#pragma once

class QSettings;

// A run killed while Qt saved its settings can leave the settings' lock file behind, and Qt then
// waits, on the event loop's thread, until that lock is 30 s old before it saves again: a station
// would go unanswered meanwhile. Removes such a leftover lock at start, waiting at most about a
// second for a lock that another running instance really holds.
void ReleaseStaleSettingsLock(const QSettings& settings);
