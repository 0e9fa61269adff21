#pragma once

class QSettings;

// The selected model's row, saved in section "Ergo" as value "Default" (0 when absent), where
// stations' machines already hold it. Qt takes a registry value of that name for the key's unnamed
// value, so in the registry it is read and written by its name.
int ReadModelSetting(const QSettings& settings);
void WriteModelSetting(QSettings& settings, int model);
