/*
 * Lays out a small fixed-size dialog with an icon, a version line and a default button that
 * accepts it, each placed from a rectangle in dialog units.
 */
#include "app/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/Version.h"
#include "ui/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/ProgramIcon.h"

namespace {
constexpr int kIdOk = 1;
constexpr QSize kSize{170, 62};
constexpr QRect kIconRect{14, 14, 21, 20};
constexpr QRect kTextRect{42, 14, 114, 8};
constexpr QRect kOkRect{113, 41, 50, 14};
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("关于 Trevano"));
    QFont dialogFont = font();
    dialogFont.setPointSize(9);
    setFont(dialogFont);
    // Measured from the font just set: the rectangles scale with that font, so it has to be chosen
    // before this line.
    const DialogBaseUnits base = BaseUnitsOf(dialogFont);

    const QRect iconRect = ToPixels(kIconRect, base);
    auto* icon = new QLabel(this);
    // The smaller side, so that a square icon fits the rectangle whichever way the scaling
    // stretches it.
    const int iconSide = std::min(iconRect.width(), iconRect.height());
    icon->setPixmap(ProgramIcon().pixmap(iconSide, iconSide));
    icon->setGeometry(iconRect);

    // Built with an explicit length, so no terminating zero is needed.
    const QString version =
        QString::fromUtf8(kReleaseNumber.data(), static_cast<qsizetype>(kReleaseNumber.size()));
    auto* text = new QLabel(tr("Trevano，%1 版").arg(version), this);
    text->setGeometry(ToPixels(kTextRect, base));

    auto* ok = new QPushButton(tr("确定"), this);
    ok->setProperty(kControlIdProperty, kIdOk);
    ok->setDefault(true);
    ok->setGeometry(ToPixels(kOkRect, base));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(ToPixels(QRect(QPoint(), kSize), base).size());
}
