#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// The operation log's lines, kept as UTF-8 in large blocks with the place of each line's end, so
// that millions of lines cost little more than their text. Blocks are never moved or grown:
// a long log never stalls an append to copy what it holds. Appending only stores a line; the rows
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
    struct LineEnd {
        std::uint32_t block;
        std::uint32_t offset;
    };

    std::vector<std::string> m_blocks;
    std::deque<LineEnd> m_ends;
    int m_shownRows = 0;
};
