#include "ui/TextFit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "ui/DialogUnits.h"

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

// The closed list shows the chosen entry in its field; what is beside the field (frame, arrow)
// stays as wide whatever the list's width.
int ListWidth(const QComboBox& list) {
    int widest = 0;
    for (int i = 0; i < list.count(); ++i) {
        widest = std::max(widest, TextWidth(list, list.itemText(i)));
    }
    if (widest == 0) {
        return 0;
    }
    QStyleOptionComboBox option;
    option.initFrom(&list);
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, &list);
    return widest + list.width() - field.width();
}

bool SameRow(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Moves the controls right of `grown` on its row as one, so that the nearest keeps its distance
// from `grown` up to `spacing` (none where the template's rounding made them touch); their gaps
// among each other stay. The window widens to keep `spacing` beyond whatever now reaches further.
void MakeRoomBeside(const QWidget& grown, int oldRight, int spacing) {
    QWidget* window = grown.parentWidget();
    QList<QWidget*> beside;
    int nearest = 0;
    for (QWidget* sibling : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling != &grown && !sibling->isWindow() && sibling->x() > grown.x() &&
            SameRow(sibling->geometry(), grown.geometry())) {
            nearest = beside.isEmpty() ? sibling->x() : std::min(nearest, sibling->x());
            beside << sibling;
        }
    }
    int right = grown.x() + grown.width();
    const int shift =
        beside.isEmpty() ? 0 : right + std::clamp(nearest - oldRight, 0, spacing) - nearest;
    if (shift > 0) {
        for (QWidget* sibling : beside) {
            sibling->move(sibling->x() + shift, sibling->y());
            right = std::max(right, sibling->x() + sibling->width());
        }
    }
    if (window->width() < right + spacing) {
        window->resize(right + spacing, window->height());
    }
}

}  // namespace

int WidthForText(const QWidget& control) {
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        return LabelWidth(*label);
    }
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        return ButtonWidth(*button);
    }
    if (const auto* list = qobject_cast<const QComboBox*>(&control)) {
        return ListWidth(*list);
    }
    return 0;
}

void GrowToFitText(QWidget& control) {
    const int needed = WidthForText(control);
    if (control.width() >= needed) {
        return;
    }
    const int oldRight = control.x() + control.width();
    control.resize(needed, control.height());
    if (control.parentWidget() != nullptr) {
        // Four dialog units: the template's usual distance between controls.
        MakeRoomBeside(control, oldRight, BaseUnitsOf(control.parentWidget()->font()).x);
    }
}
