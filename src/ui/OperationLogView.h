#pragma once

#include <QString>
#include <QTableView>
#include <QTimer>
#include <string>

#include "engine/EngineLinks.h"
#include "ui/OperationLogModel.h"

// List box 1009: the operation log, one line per row. Each new line is selected so that the list
// follows the end. New lines are shown together at most once per frame, then the last of them
// is selected: a station that floods the line costs a few row insertions and one scroll per
// frame, not one per line.
// A one-column table with rows of fixed height: unlike QListView, it does not lay out every row
// again when rows are added, so a million lines stay cheap.
class COperationLogView final : public QTableView, public IOperationLog {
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

protected:
    void changeEvent(QEvent* event) override;

private:
    void ShowNewLines();

    COperationLogModel m_model;
    // Single shot, started by the first line that is not shown yet.
    QTimer m_showLater;
};
