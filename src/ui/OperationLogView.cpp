#include "ui/OperationLogView.h"

COperationLogView::COperationLogView(QWidget* parent) : QListView(parent) {
    setModel(&m_model);
    setUniformItemSizes(true);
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

void COperationLogView::SelectLastLine() {
    m_selectPending = false;
    const int rows = m_model.rowCount();
    if (rows > 0) {
        const QModelIndex last = m_model.index(rows - 1);
        setCurrentIndex(last);
        scrollTo(last);
    }
}
