#include "ui/OperationLogView.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <algorithm>
#include <vector>

#include "output/LogEscape.h"
#include "ui/ReplacingFile.h"

namespace {
constexpr int kRowPadding = 2;
// A quarter of a frame of 20 ms: the line is in the list and painted before the frame is over,
// even when the timer fires late behind a burst of lines or the table grows its per-row storage.
constexpr int kShowNewLinesMs = 5;
}  // namespace

COperationLogView::COperationLogView(QWidget* parent) : QTableView(parent) {
    setModel(&m_model);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    m_showLater.setSingleShot(true);
    m_showLater.setTimerType(Qt::PreciseTimer);
    m_showLater.setInterval(kShowNewLinesMs);
    connect(&m_showLater, &QTimer::timeout, this, &COperationLogView::ShowNewLines);
}

void COperationLogView::AppendLog(std::string line) {
    m_model.Append(line);
    if (!m_showLater.isActive()) {
        m_showLater.start();
    }
}

void COperationLogView::ClearLog() { m_model.Clear(); }

bool COperationLogView::SaveTo(const QString& path, QString& error) const {
    CReplacingFile file(path);
    bool written = file.Open();
    for (int row = 0; written && row < m_model.LineCount(); ++row) {
        written = file.Write(EscapeLogLine(m_model.Line(row)) + '\n');
    }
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
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const int row : rows) {
        text += EscapeLogLine(m_model.Line(row)) + '\n';
    }
    if (!text.empty()) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    }
}

void COperationLogView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + kRowPadding);
    }
    QTableView::changeEvent(event);
}

void COperationLogView::ShowNewLines() {
    m_model.ShowNewLines();
    const int rows = m_model.rowCount();
    if (rows > 0) {
        const QModelIndex last = m_model.index(rows - 1);
        setCurrentIndex(last);
        scrollTo(last);
    }
}
