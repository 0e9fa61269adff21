#include "ui/OperationLogView.h"

#include <QEvent>
#include <QHeaderView>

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
    setSelectionMode(QAbstractItemView::SingleSelection);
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
