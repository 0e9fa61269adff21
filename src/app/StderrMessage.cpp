/*
 * Builds the whole line first and writes it with one call, in the locale's 8-bit encoding.
 */
#include "app/StderrMessage.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>

void SayOnStderr(const QString& text) {
    const QString line =
        QCoreApplication::applicationName() + QStringLiteral(": ") + text + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
}
