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
}

void COperationLogView::AppendLog(std::string line) {
    m_model.Append(line);
    if (!m_selectPending) {
        m_selectPending = true;
        QMetaObject::invokeMethod(this, &COperationLogView::SelectLastLine, Qt::QueuedConnection);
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
    m_selectPending = false;
    const int rows = m_model.rowCount();
    if (rows > 0) {
        const QModelIndex last = m_model.index(rows - 1);
        setCurrentIndex(last);
        scrollTo(last);
    }
}
