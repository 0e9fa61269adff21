#pragma once

#include <QString>

// Moves the settings file at `path` to a free name beside it; the name, or empty (errno says why).
QString KeepAside(const QString& path);
