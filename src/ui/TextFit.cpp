#include "ui/TextFit.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

namespace {

int TextWidth(const QWidget& control, const QString& text) {
    return control.fontMetrics().horizontalAdvance(text);
}

int LabelWidth(const QLabel& label) {
    return TextWidth(label, label.text()) + 2 * (label.frameWidth() + label.margin());
}

// The style's own size for a push button has a minimum width that has nothing to do with its
// text; only the margins and the frame around the text count here.
int ButtonWidth(const QPushButton& button) {
    QString text = button.text();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QStyle* style = button.style();
    return TextWidth(button, text) +
           2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
                style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button));
}

}  // namespace

int WidthForText(const QWidget& control) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        return LabelWidth(*label);
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        return ButtonWidth(*button);
    }
    return 0;
}

void GrowToFitText(QWidget& control) {
    const int needed = WidthForText(control);
    if (control.width() < needed) {
        control.resize(needed, control.height());
    }
}
