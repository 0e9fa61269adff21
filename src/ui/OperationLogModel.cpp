/*
 * Stores log lines back to back in large text blocks and finds each one again from the recorded
 * ends. Append changes only the store; ShowNewLines raises m_shownRows, the row count that views
 * see.
 */
#include "ui/OperationLogModel.h"

#include <QString>
#include <algorithm>

namespace {
// Large enough that a block holds thousands of lines, small enough that an idle log costs little.
constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;
// Symbols that the fonts of a usual desktop hold (the Control Pictures block rarely is there).
constexpr char16_t kCarriageReturnSymbol = u'↵';
constexpr char16_t kLineFeedSymbol = u'↓';

QString Visible(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r') {
            shown += kCarriageReturnSymbol;
        } else if (c == u'\n') {
            shown += kLineFeedSymbol;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // Pads to two hex digits, so character 7 becomes \x07.
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}
}  // namespace

void COperationLogModel::Append(std::string_view line) {
    // A line is never split over two blocks, so Line can return one contiguous view. A line longer
    // than kBlockBytes gets a block of its own size.
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < line.size()) {
        m_blocks.emplace_back().reserve(std::max(kBlockBytes, line.size()));
    }
    std::string& block = m_blocks.back();
    block.append(line);
    m_ends.push_back({static_cast<std::uint32_t>(m_blocks.size() - 1),
                      static_cast<std::uint32_t>(block.size())});
}

void COperationLogModel::ShowNewLines() {
    const int lines = LineCount();
    // Without new lines the inserted range would end before it starts, which beginInsertRows does
    // not allow.
    if (lines == m_shownRows) {
        return;
    }
    // The last row is inclusive: with 3 rows shown and 10 lines stored, rows 3 to 9 are inserted.
    beginInsertRows({}, m_shownRows, lines - 1);
    m_shownRows = lines;
    endInsertRows();
}

void COperationLogModel::Clear() {
    beginResetModel();
    m_blocks = {};
    m_ends = {};
    // Must return to 0 together with the store, or rowCount would promise rows that have no line.
    m_shownRows = 0;
    endResetModel();
}

int COperationLogModel::LineCount() const { return static_cast<int>(m_ends.size()); }

// `row` must be below LineCount(), and may be a line not shown yet. A line begins where the one
// before it ends, or at 0 if that one lies in another block: ends 3 and 5 in one block make row 1
// two bytes from offset 3. Clear invalidates the returned view.
std::string_view COperationLogModel::Line(int row) const {
    const LineEnd end = m_ends[static_cast<std::size_t>(row)];
    std::uint32_t begin = 0;
    if (row > 0) {
        const LineEnd before = m_ends[static_cast<std::size_t>(row) - 1];
        begin = before.block == end.block ? before.offset : 0;
    }
    return std::string_view(m_blocks[end.block]).substr(begin, end.offset - begin);
}

int COperationLogModel::rowCount(const QModelIndex& parent) const {
    // Reports the announced rows, not LineCount(), because views must not see rows before their
    // insertion is signalled.
    return parent.isValid() ? 0 : m_shownRows;
}

QVariant COperationLogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const std::string_view line = Line(index.row());
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Visible(text);
        case kRawTextRole:
            return text;
        default:
            return {};
    }
}
