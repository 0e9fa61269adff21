#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The operation log's lines, kept as one UTF-8 buffer and the end offset of each line, so that
// millions of lines cost little more than their text.
class COperationLogModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // The line exactly as logged, CR and LF included.
    static constexpr int kRawTextRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    void Append(std::string_view line);
    void Clear();
    std::string_view Line(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The display shows CR as ↵, LF as ↓ and other control characters as \xNN, so that every
    // line stays on one row.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::string m_text;
    std::vector<std::size_t> m_ends;
};
