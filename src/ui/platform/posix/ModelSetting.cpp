/*
 * Keeps the model's index in QSettings under one key; a missing key reads as 0.
 */
#include "ui/ModelSetting.h"

#include <QSettings>

namespace {
const QString kModelKey = QStringLiteral("Ergo/Default");
}  // namespace

int ReadModelSetting(const QSettings& settings) { return settings.value(kModelKey, 0).toInt(); }

void WriteModelSetting(QSettings& settings, int model) { settings.setValue(kModelKey, model); }
