/*
 * Joins an entry's text and its COM tag, putting the tag first when the text would yield a number
 * itself.
 */
#include "serial/qt/PortEntryOrder.h"

#include "serial/PortList.h"

QString WithPortNumber(const QString& base, std::int32_t number) {
    const QString tag = QStringLiteral("(COM%1)").arg(number);
    if (base.startsWith(QStringLiteral("COM")) || FindPortNumber(base.toStdString())) {
        return tag + QLatin1Char(' ') + base;
    }
    return base + QLatin1Char(' ') + tag;
}
