#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The operation log's lines, kept as one UTF-8 buffer and the end offset of each line, so that
// millions of lines cost little more than their text. Appending only stores a line; the rows
// appear with the next ShowNewLines, so that a flood of lines costs one row insertion per call
// instead of one per line.
class COperationLogModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // The line exactly as logged, CR and LF included.
    static constexpr int kRawTextRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    void Append(std::string_view line);
    // Announces every line appended since the last call as rows, in one insertion.
    void ShowNewLines();
    void Clear();
    // Lines stored, shown as rows or not yet.
    int LineCount() const;
    std::string_view Line(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The display shows CR as ↵, LF as ↓ and other control characters as \xNN, so that every
    // line stays on one row.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::string m_text;
    std::vector<std::size_t> m_ends;
    int m_shownRows = 0;
};
