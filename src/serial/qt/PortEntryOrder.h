#pragma once

#include <QString>
#include <cstdint>

// `base` and the entry's "(COM<number>)", ordered so that the number is the first one found.
QString WithPortNumber(const QString& base, std::int32_t number);
