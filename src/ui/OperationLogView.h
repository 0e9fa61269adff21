#pragma once

#include <QListView>
#include <string>

#include "model/EngineLinks.h"
#include "ui/OperationLogModel.h"

// List box 1009: the operation log. Each new line is selected so that the list follows the end;
// during a burst of lines the selection and scrolling happen once, after the burst.
class COperationLogView final : public QListView, public IOperationLog {
    Q_OBJECT

public:
    explicit COperationLogView(QWidget* parent = nullptr);

    void AppendLog(std::string line) override;
    void ClearLog() override;

    const COperationLogModel& LogModel() const { return m_model; }

private:
    void SelectLastLine();

    COperationLogModel m_model;
    bool m_selectPending = false;
};
