#include "app/StderrMessage.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>

void SayOnStderr(const QString& text) {
    const QString line =
        QCoreApplication::applicationName() + QStringLiteral(": ") + text + QLatin1Char('\n');
    // UTF-8 as the log: Windows' local 8-bit code page has no Chinese.
    std::fputs(line.toUtf8().constData(), stderr);
}
