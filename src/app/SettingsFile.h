#pragma once

#include <QString>
#include <memory>

class QSettings;

// The settings live at organisation / executable base name: on Windows the registry key that
// stations' machines already hold, on Linux the INI file named the same way.
inline constexpr char kSettingsOrganisation[] = "应用程序向导生成的本地应用程序";

// The settings file, read at once; nullptr (said on standard error) when its path leads through a
// link that another user owns, which would let that user choose what is read and written.
std::unique_ptr<QSettings> OpenSettingsFile();

// Says on standard error when `settings` could not be read: what cannot be read keeps its default.
void ReportUnreadableSettings(const QSettings& settings);

// The window's settings: read at the start, saved when the window closes. A file that cannot be
// read is not written over: it is kept beside under another name (said once), and a fresh one is
// saved in its place. A path through another user's link is neither read nor written.
class CWindowSettings {
public:
    CWindowSettings();
    ~CWindowSettings();
    CWindowSettings(const CWindowSettings&) = delete;
    CWindowSettings& operator=(const CWindowSettings&) = delete;

    QSettings& Settings() { return *m_settings; }
    // Says on standard error when the settings could not be saved.
    void ReportSave() const;

private:
    void StayInMemory();

    std::unique_ptr<QSettings> m_settings;
    bool m_saving = true;
};
