#pragma once

#include <QAbstractItemView>
#include <QString>
#include <QTimer>
#include <string>

#include "engine/EngineLinks.h"
#include "ui/OperationLogModel.h"

// List box 1009: the operation log, one line per row. Each new line is selected so that the list
// follows the end. New lines are shown together at most once per frame, then the last of them
// is selected: a station that floods the line costs a few row insertions and one scroll per
// frame, not one per line.
// A view of rows of one height that keeps nothing per row: where a row is follows from its
// number, and the selection is a few ranges. Qt's list and table views keep a list per row
// (positions, header sections) that they copy as it grows, which at millions of lines outlasts
// a frame.
class COperationLogView final : public QAbstractItemView, public IOperationLog {
    Q_OBJECT

public:
    explicit COperationLogView(QWidget* parent = nullptr);

    void AppendLog(std::string line) override;
    void ClearLog() override;

    // Writes every line as UTF-8, escaped as the headless output does so that each log line
    // stays one file line, to a new file that then replaces whatever `path` names (a link
    // itself, never its target); false with the reason for the user.
    bool SaveTo(const QString& path, QString& error) const;
    // The selected lines, escaped the same way, to the clipboard.
    void CopySelection() const;

    // The height of every row, from the font.
    int RowHeight() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowNewLines();
    // The first row shown; rows scroll whole.
    int TopRow() const;
    // Rows the viewport shows whole, at least one.
    int RowsShown() const;
    // The row at `y` of the viewport, which may be past either end.
    int RowAtY(int y) const;

    COperationLogModel m_model;
    // Single shot, started by the first line that is not shown yet.
    QTimer m_showLater;
};
