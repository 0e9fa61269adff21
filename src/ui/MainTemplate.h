#pragma once

#include <QRect>
#include <span>

enum class ControlKind {
    DropDownList,
    Label,
    PushButton,
    ReadOnlyEdit,
    PushLikeCheckBox,
    ListBox,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8, the source of its translation
    QRect rect;        // dialog units; for a drop-down list the height includes its open list
};

// The operator window's controls in tab order.
std::span<const ControlTemplate> MainDialogControls();

// Client area of the operator window in dialog units.
inline constexpr QSize kMainDialogSize{320, 205};

inline constexpr char kMainDialogCaption[] =
    QT_TRANSLATE_NOOP("CTrevanoDlg", "Ergoline功率自行车模拟器");
