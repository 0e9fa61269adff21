#include "ui/OperationLogModel.h"

#include <QString>

namespace {
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

QString Visible(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 0x20) {
            c = QChar(static_cast<char16_t>(kControlPictures + c.unicode()));
        } else if (c.unicode() == 0x7F) {
            c = QChar(kDeletePicture);
        }
    }
    return text;
}
}  // namespace

void COperationLogModel::Append(std::string_view line) {
    const int row = static_cast<int>(m_ends.size());
    beginInsertRows({}, row, row);
    m_text.append(line);
    m_ends.push_back(m_text.size());
    endInsertRows();
}

void COperationLogModel::Clear() {
    beginResetModel();
    m_text = {};
    m_ends = {};
    endResetModel();
}

std::string_view COperationLogModel::Line(int row) const {
    const std::size_t begin = row == 0 ? 0 : m_ends[static_cast<std::size_t>(row) - 1];
    return std::string_view(m_text).substr(begin, m_ends[static_cast<std::size_t>(row)] - begin);
}

int COperationLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_ends.size());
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
