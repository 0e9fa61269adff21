/*
 * Holds the fixed layout of the operator window as a constant table and hands it out as a
 * read-only view. Texts are only marked for translation here; whoever builds the controls has to
 * translate them.
 */
#include "ui/MainTemplate.h"

#include <array>

#include "ui/ControlIds.h"

namespace {
using enum ControlKind;

// Rectangles are x, y, width, height: the port list starts at 66 and is 186 wide, so it ends at
// 252, where the refresh button begins. Adding a row means raising the array size; a size larger
// than the list would leave zeroed entries with a null text. Labels share kIdStatic, so that id
// does not identify a single control.
const std::array<ControlTemplate, 28> kControls{{
    {kIdPort, DropDownList, "", {66, 6, 186, 30}},
    {kIdStatic, Label, QT_TRANSLATE_NOOP("CTrevanoDlg", "端口"), {24, 8, 36, 8}},
    {kIdRefresh, PushButton, QT_TRANSLATE_NOOP("CTrevanoDlg", "刷新"), {252, 5, 50, 14}},
    {kIdModel, DropDownList, "", {67, 25, 68, 93}},
    {kIdStatic, Label, QT_TRANSLATE_NOOP("CTrevanoDlg", "功率自行车"), {24, 26, 42, 8}},
    {kIdOpen, PushButton, QT_TRANSLATE_NOOP("CTrevanoDlg", "打开设备"), {144, 24, 50, 14}},
    {kIdClose, PushButton, QT_TRANSLATE_NOOP("CTrevanoDlg", "关闭设备"), {204, 24, 50, 14}},
    {kIdStatic, Label, QT_TRANSLATE_NOOP("CTrevanoDlg", "设置的功率"), {66, 50, 39, 8}},
    {kIdSetPower, ReadOnlyEdit, "", {144, 48, 40, 14}},
    {kIdStatic, Label, "W", {186, 50, 8, 8}},
    {kIdStatic, Label, QT_TRANSLATE_NOOP("CTrevanoDlg", "心率"), {204, 48, 18, 8}},
    {kIdHeartRate, ReadOnlyEdit, "", {228, 48, 20, 14}},
    {kIdStatic, Label, "bpm", {250, 49, 16, 8}},
    {kIdStatic, Label, QT_TRANSLATE_NOOP("CTrevanoDlg", "实际功率"), {66, 68, 31, 8}},
    {kIdActualPower, ReadOnlyEdit, "", {144, 66, 40, 14}},
    {kIdStatic, Label, "W", {186, 68, 8, 8}},
    {kIdCadence, ReadOnlyEdit, "", {204, 66, 40, 14}},
    {kIdStatic, Label, "r/min", {246, 68, 18, 8}},
    {kIdMount, PushLikeCheckBox, QT_TRANSLATE_NOOP("CTrevanoDlg", "登车"), {276, 66, 31, 10}},
    {kIdMeasureBp, PushButton, QT_TRANSLATE_NOOP("CTrevanoDlg", "测血压"), {6, 84, 50, 14}},
    {kIdStatic, Label, QT_TRANSLATE_NOOP("CTrevanoDlg", "血压"), {66, 86, 16, 8}},
    {kIdCuffPressure, ReadOnlyEdit, "", {144, 84, 40, 14}},
    {kIdSystolic, ReadOnlyEdit, "", {204, 84, 18, 14}},
    {kIdStatic, Label, "/", {222, 86, 8, 8}},
    {kIdDiastolic, ReadOnlyEdit, "", {230, 84, 18, 14}},
    {kIdStatic, Label, "mmHg", {252, 86, 23, 8}},
    {kIdLog, ListBox, "", {19, 108, 229, 90}},
    {kIdExit, PushButton, "Exit", {263, 179, 50, 14}},
}};
}  // namespace

// The table has static storage, so the span stays valid for callers to keep.
std::span<const ControlTemplate> MainDialogControls() { return kControls; }
