#include "ui/OperationLogView.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QSaveFile>
#include <algorithm>
#include <vector>

#include "engine/LogEscape.h"

namespace {
constexpr int kRowPadding = 2;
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
    m_selectLater.setSingleShot(true);
    m_selectLater.setInterval(0);
    connect(&m_selectLater, &QTimer::timeout, this, &COperationLogView::SelectLastLine);
}

void COperationLogView::AppendLog(std::string line) {
    m_model.Append(line);
    if (!m_selectLater.isActive()) {
        m_selectLater.start();
    }
}

void COperationLogView::ClearLog() { m_model.Clear(); }

bool COperationLogView::SaveTo(const QString& path, QString& error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const std::string line = EscapeLogLine(m_model.Line(row)) + '\n';
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
    if (!file.commit()) {
        error = file.errorString();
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

void COperationLogView::SelectLastLine() {
    const int rows = m_model.rowCount();
    if (rows > 0) {
        const QModelIndex last = m_model.index(rows - 1);
        setCurrentIndex(last);
        scrollTo(last);
    }
}
