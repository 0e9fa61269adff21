#include "ui/ProgramIcon.h"

#include <array>

// Resources of a static library are registered by hand, outside any namespace as Qt asks.
static void InitTrevanoResources() { Q_INIT_RESOURCE(trevano); }

QIcon ProgramIcon() {
    InitTrevanoResources();
    static constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : kSizes) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/trevano.png").arg(size), QSize(size, size));
    }
    return icon;
}
