/*
 * Keeps the model's index as a DWORD in the registry when the settings live below
 * HKEY_CURRENT_USER, with the key derived from the settings' own path. For other settings both
 * functions go through QSettings instead, where a missing key reads as 0.
 */
#include "ui/ModelSetting.h"

#include <windows.h>

#include <QSettings>
#include <optional>
#include <string>

namespace {
const QString kModelKey = QStringLiteral("Ergo/Default");
constexpr wchar_t kModelValue[] = L"Default";

// The key of section "Ergo" below HKEY_CURRENT_USER; none when the settings are not there (a
// settings file the window fell back on).
std::optional<std::wstring> ErgoKey(const QSettings& settings) {
    static const QString kUserRoot = QStringLiteral("\\HKEY_CURRENT_USER\\");
    const QString path = settings.fileName();
    if (settings.format() != QSettings::NativeFormat || !path.startsWith(kUserRoot)) {
        return std::nullopt;
    }
    // The calls take the root as a handle, so it is cut off: \HKEY_CURRENT_USER\Software\X becomes
    // Software\X\Ergo.
    return (path.mid(kUserRoot.size()) + QStringLiteral("\\Ergo")).toStdWString();
}
}  // namespace

int ReadModelSetting(const QSettings& settings) {
    const std::optional<std::wstring> key = ErgoKey(settings);
    if (!key) {
        return settings.value(kModelKey, 0).toInt();
    }
    DWORD model = 0;
    DWORD size = sizeof model;
    const LSTATUS read = ::RegGetValueW(HKEY_CURRENT_USER, key->c_str(), kModelValue,
                                        RRF_RT_REG_DWORD, nullptr, &model, &size);
    // A missing value, or one that is not a DWORD, makes the call fail and reads as 0.
    return read == ERROR_SUCCESS ? static_cast<int>(model) : 0;
}

void WriteModelSetting(QSettings& settings, int model) {
    const std::optional<std::wstring> key = ErgoKey(settings);
    if (!key) {
        settings.setValue(kModelKey, model);
        return;
    }
    const auto value = static_cast<DWORD>(model);
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key->c_str(), kModelValue, REG_DWORD, &value,
                      sizeof value);
}
