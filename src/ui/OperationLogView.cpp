/*
 * Draws the log as rows of equal height and computes every position from the row number, the
 * scroll bar's value and the font. Appended lines go to the model at once, and a short timer later
 * announces them in one batch. That insertion updates the scroll range, after which the view
 * selects the last row and scrolls to it. Saving and copying read the stored lines from the model,
 * not the display text.
 */
#include "ui/OperationLogView.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "output/LogEscape.h"
#include "ui/ReplacingFile.h"

namespace {
constexpr int kRowPadding = 2;
// A quarter of a frame of 20 ms: the line is in the list and painted before the frame is over,
// even when the timer fires late behind a burst of lines.
constexpr int kShowNewLinesMs = 5;
}  // namespace

COperationLogView::COperationLogView(QWidget* parent) : QAbstractItemView(parent) {
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_showLater.setSingleShot(true);
    m_showLater.setTimerType(Qt::PreciseTimer);
    m_showLater.setInterval(kShowNewLinesMs);
    connect(&m_showLater, &QTimer::timeout, this, &COperationLogView::ShowNewLines);
}

void COperationLogView::AppendLog(std::string line) {
    m_model.Append(line);
    // A running timer is left alone, since restarting it for each line would let a steady flood
    // put off the display for as long as it lasts.
    if (!m_showLater.isActive()) {
        m_showLater.start();
    }
}

void COperationLogView::ClearLog() { m_model.Clear(); }

bool COperationLogView::SaveTo(const QString& path, QString& error) const {
    CReplacingFile file(path);
    bool written = file.Open();
    // Goes by LineCount, so lines still waiting to be shown are saved too. The loop ends at the
    // first failed write.
    for (int row = 0; written && row < m_model.LineCount(); ++row) {
        written = file.Write(EscapeLogLine(m_model.Line(row)) + '\n');
    }
    // Commit runs only if every write succeeded, so a partly written file is not put in place of
    // the old one.
    if (!written || !file.Commit()) {
        error = file.ErrorString();
        return false;
    }
    return true;
}

void COperationLogView::CopySelection() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model lists rows by its ranges, not necessarily in log order, so they are
    // sorted before the text is joined.
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const int row : rows) {
        text += EscapeLogLine(m_model.Line(row)) + '\n';
    }
    // With nothing selected the clipboard keeps what it holds.
    if (!text.empty()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    }
}

int COperationLogView::RowHeight() const { return fontMetrics().height() + kRowPadding; }

int COperationLogView::TopRow() const { return verticalScrollBar()->value(); }

// A row cut off at the bottom does not count: 100 pixels at 18 per row give 5. The minimum of one
// keeps page steps and scrolling working in a very low viewport.
int COperationLogView::RowsShown() const { return std::max(1, viewport()->height() / RowHeight()); }

int COperationLogView::RowAtY(int y) const {
    // With rows 18 high, y = -1 gives (-1 - 17) / 18 = -1, the row above the top one; plain
    // division would give 0, the top row itself.
    const int height = RowHeight();
    // Rounds down above the viewport too.
    return TopRow() + (y >= 0 ? y / height : (y - height + 1) / height);
}

QRect COperationLogView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != &m_model) {
        return {};
    }
    // In viewport coordinates, so a row above the top one gets a negative y.
    return {0, (index.row() - TopRow()) * RowHeight(), viewport()->width(), RowHeight()};
}

void COperationLogView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) {
        return;
    }
    const int row = index.row();
    const int shown = RowsShown();
    int top = TopRow();
    switch (hint) {
        case EnsureVisible:
            if (row < top) {
                top = row;
            } else if (row >= top + shown) {
                // Makes the row the last whole one: with 10 rows shown from 0, row 12 moves the
                // top to 3, which shows rows 3 to 12.
                top = row - shown + 1;
            }
            break;
        case PositionAtTop:
            top = row;
            break;
        case PositionAtBottom:
            top = row - shown + 1;
            break;
        case PositionAtCenter:
            top = row - shown / 2;
            break;
    }
    // The scroll bar limits the value to its range, so a `top` below 0 or past the end needs no
    // check here.
    verticalScrollBar()->setValue(top);
}

QModelIndex COperationLogView::indexAt(const QPoint& point) const {
    const int row = RowAtY(point.y());
    // The test for negative y is needed because RowAtY may then name an existing row that is
    // scrolled out above the viewport.
    if (point.y() < 0 || row >= m_model.rowCount()) {
        return {};
    }
    return m_model.index(row);
}

QModelIndex COperationLogView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = m_model.rowCount();
    if (rows == 0) {
        return {};
    }
    // With no current row, moves count from row 0.
    const int current = currentIndex().isValid() ? currentIndex().row() : 0;
    int row = current;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            row = current - 1;
            break;
        case MoveDown:
        case MoveNext:
            row = current + 1;
            break;
        case MovePageUp:
            row = current - RowsShown();
            break;
        case MovePageDown:
            row = current + RowsShown();
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    // Moves past either end stop at the first or last row: page up from row 3 with 10 rows shown
    // goes to row 0. The early return for an empty log keeps the upper bound from falling below
    // the lower one, which std::clamp does not allow.
    return m_model.index(std::clamp(row, 0, rows - 1));
}

// Rows are exactly as wide as the viewport, so nothing scrolls sideways.
int COperationLogView::horizontalOffset() const { return 0; }

int COperationLogView::verticalOffset() const { return TopRow() * RowHeight(); }

bool COperationLogView::isIndexHidden(const QModelIndex&) const { return false; }

void COperationLogView::setSelection(const QRect& rect,
                                     QItemSelectionModel::SelectionFlags command) {
    const int rows = m_model.rowCount();
    // Without rows the clamps below would have an upper bound of -1.
    if (rows == 0) {
        return;
    }
    const QRect area = rect.normalized();
    // A rectangle reaching past the rows is cut to the first or last one, so dragging below the
    // end still selects the last row.
    const int first = std::clamp(RowAtY(area.top()), 0, rows - 1);
    const int last = std::clamp(RowAtY(area.bottom()), 0, rows - 1);
    selectionModel()->select(QItemSelection(m_model.index(first), m_model.index(last)), command);
}

// Only what the viewport shows: a selection of millions of rows is one range, not a region that
// tall.
QRegion COperationLogView::visualRegionForSelection(const QItemSelection& selection) const {
    const int top = TopRow();
    // Inclusive, and one past the whole rows on purpose: with top 20 and 5 whole rows, row 25 may
    // be partly visible and has to be repainted too.
    const int bottom = top + RowsShown();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last) {
            region += QRect(0, (first - top) * RowHeight(), viewport()->width(),
                            (last - first + 1) * RowHeight());
        }
    }
    return region;
}

void COperationLogView::updateGeometries() {
    const int shown = RowsShown();
    // The scroll value is the top row, so its maximum is the one that puts the last row at the
    // bottom: 100 rows with 10 shown give 90. A log that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, m_model.rowCount() - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    QAbstractItemView::updateGeometries();
}

void COperationLogView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // The range has to grow as part of the insertion, because ShowNewLines scrolls to the last row
    // right after it and the scroll bar would otherwise stop at the old maximum.
    updateGeometries();
    viewport()->update();
}

// The scroll bar counts rows, so the offset is turned into pixels here. Moving the top from row 10
// to 12 arrives as dy = -2 and shifts the picture up by two row heights.
void COperationLogView::scrollContentsBy(int, int dy) { viewport()->scroll(0, dy * RowHeight()); }

void COperationLogView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const int rows = m_model.rowCount();
    const QModelIndex current = currentIndex();
    const QRect dirty = event->rect();
    // Only rows touching the dirty rectangle are drawn, so the cost of a repaint does not grow
    // with the log.
    for (int row = std::max(RowAtY(dirty.top()), 0); row < rows && row <= RowAtY(dirty.bottom());
         ++row) {
        const QModelIndex index = m_model.index(row);
        // Each row starts from a fresh copy, so the selected and focus flags of one row do not
        // carry over to the next.
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        if (selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (index == current && hasFocus()) {
            option.state |= QStyle::State_HasFocus;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void COperationLogView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The font sets the row height, and with it the number of rows shown and the scroll range.
        updateGeometries();
        viewport()->update();
    }
    QAbstractItemView::changeEvent(event);
}

void COperationLogView::ShowNewLines() {
    m_model.ShowNewLines();
    const int rows = m_model.rowCount();
    // The log may have been cleared while the timer ran, which leaves no row to select.
    if (rows > 0) {
        const QModelIndex last = m_model.index(rows - 1);
        setCurrentIndex(last);
        scrollTo(last);
    }
}
